/*
 * Hands the command line to pagefill_main and returns its result as the exit status.
 */
#include "web/pagefill/pagefill.h"

int main(int argc, char** argv) {
    return pagefill_main(argc, argv);
}
