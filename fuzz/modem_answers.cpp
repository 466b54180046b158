// The modem worker's parsers on any bytes: modem answers and their result codes, signal
// answers, received-message notices and listings, the inbox record and its trimming, the
// text conversions, and the commands on its channel (UDP 20202).
#include "modem/modemio/modemio.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool cmgr = in.ConsumeBool();
    const long long budget = in.ConsumeIntegralInRange<long long>(0, 4096);
    const std::string key = in.ConsumeRandomLengthString(16);
    const std::string text = in.ConsumeRemainingBytesAsString();

    parse_modem_command(text);
    acceptable_signal_command(text);
    checkresp(text);
    signal_level_after(text, key);
    for (const std::string& message : split_cmt_messages(text)) {
        received_sms sms = parse_received(message, cmgr);
        if (sms.result == received_sms::outcome::ok) {
            const std::string record = inbox_record_text(sms);
            if (record.size() > 499) __builtin_trap();
        }
    }
    parse_received(text, cmgr);
    cmgl_indexes(text);
    trimmed_inbox(text, budget);
    convert_incoming_text(text);
    convert_outgoing_text(text);
    modem_safe_text(text);
    return 0;
}
