// portswap OLD NEW: moves the administrator web interface to the new port. Ends with status 1.
#include "tools/portswap/portswap.h"

int main(int argc, char** argv) { return portswap_main(argc - 1, argv + 1); }
