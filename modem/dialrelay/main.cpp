/*
 * Runs the relay and passes its result on as the exit status.
 */
#include "modem/dialrelay/dialrelay.h"

int main() { return dialrelay_main(); }
