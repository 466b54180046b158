/*
 * Runs the signal monitor, whose loop does not return.
 */
#include "modem/sigwatch/sigwatch.h"

int main() { sigwatch_main(); }
