// smshubd: the SMS server daemon.
#include "smshubd/startup.h"

int main() { return smshubd_main(); }
