// svcwatch: restarts the SMS side's programs that are not running, then ends.
#include "tools/svcwatch/svcwatch.h"

#include <cstdio>
#include <unistd.h>

int main() {
    int status = svcwatch_main();
    std::fflush(nullptr);
    _exit(status);
}
