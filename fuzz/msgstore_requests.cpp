// The outbox database's requests: "add <path>" with a record file of any bytes in /var/tmp,
// "display <user> <first>" and "clear <user>", over outbox files the earlier inputs left.
#include "smshubd/msgstore/outbox_db.h"
#include "smshubd/msgstore/requests.h"

#include <cstdio>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static outbox_db* db = new outbox_db;
    FuzzedDataProvider in(data, size);
    const std::string record = in.ConsumeRandomLengthString(2048);
    const std::string request = in.ConsumeRemainingBytesAsString();
    if (std::FILE* f = std::fopen("/var/tmp/fuzzrecord", "wb")) {
        std::fwrite(record.data(), 1, record.size(), f);
        std::fclose(f);
    }
    handle_add_request(*db, "add /var/tmp/fuzzrecord");
    handle_add_request(*db, request);
    if (std::optional<view_answer> answer = handle_view_request(*db, request))
        unlink(answer->page_path.c_str());
    unlink("/var/tmp/fuzzrecord");
    return 0;
}
