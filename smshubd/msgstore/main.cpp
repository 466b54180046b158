// msgstore: the outbox database program.
#include "smshubd/msgstore/requests.h"

int main() { return run_outbox_service(); }
