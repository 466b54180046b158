#include "platform/webserver/webglue.h"

int main(int argc, char** argv) {
    return webglue::glue_main(argc, argv);
}
