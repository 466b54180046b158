// The form program's decoding of a posted body: name=value pairs split at '&' and '=', '+'
// and '%' escapes decoded, the length the CGI environment gives bounding the read.
#include "common/cgi_common_api/form_decode.h"
#include "web/webform/webform.h"

#include <cstdio>
#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const long declared = in.ConsumeIntegralInRange<long>(-2, 4096);
    std::string body = in.ConsumeRemainingBytesAsString();
    if (std::FILE* f = fmemopen(body.data(), body.size() + 1, "r")) {
        for (const webform::form_field& field : webform::read_form(f, declared))
            webform::script_string_text(field.value);
        std::fclose(f);
    }
    std::string line = body;
    while (!line.empty()) {
        std::string word = makeword(line, '&');
        plustospace(word);
        unescape_url(word);
    }
    return 0;
}
