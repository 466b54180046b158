// cfgrestore: restores and migrates the configuration; "-am" detects the model.
#include "tools/cfgrestore/cfgrestore.h"

int main(int argc, char** argv) { return cfgrestore_main(argc, argv); }
