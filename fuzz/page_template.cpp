// The page renderer on a template of any bytes: STARTTAG/ENDTAG sections, "get" markers (sent
// to a stand-in configuration manager that answers every request with a value holding quotes
// and markup) and "webscript" markers dispatched to their generators, with a page-argument
// suffix. Generators that ask the SMS server find it stopped.
#include "fuzz/fuzz_support.h"
#include "web/pagefill/pagefill.h"

#include <cstdio>
#include <sys/stat.h>


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int port = [] {
        mkdir("/var/xscale", 0755);
        page().out = std::fopen("/dev/null", "w");
        page().page_dir = "/var/xscale";
        page().sms_port = 1;  // nothing listens there
        page().page_args_suffix = " 7 [null] 1";
        return start_datagram_standin(0, "a \"quoted\" <b>value</b> 'x' ~get y~");
    }();
    page().config_port = port;
    page().in_script = false;
    const char* path = "/var/xscale/fuzz.html";
    if (std::FILE* f = std::fopen(path, "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    render_page(path);
    std::fflush(page().out);
    return 0;
}
