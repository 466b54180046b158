// modemio DEVICE: the SMS modem worker of one GSM modem.
#include "modem/modemio/modemio.h"

int main(int argc, char** argv) { return modemio_main(argc, argv); }
