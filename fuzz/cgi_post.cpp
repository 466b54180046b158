// A whole form post through the form program: its CGI environment (content length, client
// address, host, origin and referer) and its body from the input, with stand-ins of the
// configuration manager (UDP 32000) and the SMS server (UDP 20205) that answer "SUCCESS".
#include "fuzz/fuzz_support.h"
#include "web/webform/webform.h"

#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

void set_or_clear(const char* name, const std::string& value, bool present) {
    if (present)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        start_datagram_standin(32000, "SUCCESS");
        start_datagram_standin(20205, "SUCCESS");
        return true;
    }();
    (void)started;
    FuzzedDataProvider in(data, size);
    set_or_clear("CONTENT_LENGTH", in.ConsumeRandomLengthString(12), in.ConsumeBool());
    set_or_clear("REMOTE_ADDR", in.ConsumeRandomLengthString(40), in.ConsumeBool());
    set_or_clear("HTTP_HOST", in.ConsumeRandomLengthString(40), in.ConsumeBool());
    set_or_clear("HTTP_ORIGIN", in.ConsumeRandomLengthString(60), in.ConsumeBool());
    set_or_clear("HTTP_REFERER", in.ConsumeRandomLengthString(60), in.ConsumeBool());
    setenv("REQUEST_METHOD", "POST", 1);
    std::string body = in.ConsumeRemainingBytesAsString();
    std::FILE* body_in = fmemopen(body.data(), body.size() + 1, "r");
    std::FILE* page_out = std::fopen("/dev/null", "w");
    if (body_in != nullptr && page_out != nullptr) webform::run(body_in, page_out);
    if (body_in != nullptr) std::fclose(body_in);
    if (page_out != nullptr) std::fclose(page_out);
    return 0;
}
