// The start of a benchmark that measures inside the appliance sandbox: the program runs itself
// again there with --inside (and --smoke when given), and measures only then. The including
// target defines SMSROUTER_SANDBOX and SMSROUTER_BUILD_DIR.
#pragma once

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace bench {

// sandbox_options go before the program, e.g. {"--standin", "modemio"}.
inline int sandboxed_main(int argc, char** argv, const char* name, std::vector<const char*> sandbox_options,
                          int (*measure_inside)(bool smoke)) {
    bool smoke = false;
    bool inside = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
        if (std::strcmp(argv[i], "--inside") == 0) inside = true;
    }
    if (inside) return measure_inside(smoke);

    char self[4096] = {};
    ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
    if (size <= 0) return 1;
    std::vector<const char*> args = {SMSROUTER_SANDBOX, "--build", SMSROUTER_BUILD_DIR};
    args.insert(args.end(), sandbox_options.begin(), sandbox_options.end());
    args.insert(args.end(), {"--", self, "--inside"});
    if (smoke) args.push_back("--smoke");
    args.push_back(nullptr);
    execv(SMSROUTER_SANDBOX, const_cast<char* const*>(args.data()));
    std::fprintf(stderr, "%s: cannot start the sandbox\n", name);
    return 1;
}

}  // namespace bench
