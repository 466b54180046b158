// The forwarder's state and the handling of its notices, message posts and the forwarding file.
#pragma once

#include "delivery/smsforward/recv_api.h"

#include <string>
#include <string_view>

namespace recv_api {

inline constexpr int notice_port = 30303;
inline constexpr const char* main_conf_path = "/var/config/http_server_conf";
inline constexpr const char* modem_conf_path = "/var/config/http_server_conf_1";
inline constexpr const char* post_file_base = "/var/run/modemio_sms_post";

// What the daemon's loop does after a notice.
enum class notice_result { go_on, timer_changed, end };

class forwarder {
public:
    // The forwarding files are <post_base>_<modem>.
    explicit forwarder(std::string post_base = post_file_base) : post_base_(std::move(post_base)) {}

    // Period, protocol and status from the main settings file; false when a status other than
    // "enable" is present (the program then ends).
    bool load_main_settings(const std::string& path = main_conf_path);
    // The settings of modem 1.
    void load_modem_settings(const std::string& path = modem_conf_path);

    // Carries out one notice (the datagram's text up to its first NUL).
    notice_result process_notice(std::string_view text);

    // Posts one message record of modem n at once.
    void post_sms_record(int modem, std::string_view record);

    // Posts the records waiting in the forwarding file of modem n, two a request, and drops
    // them from the file.
    void flush_post_file(int modem);

    const settings& current() const { return settings_; }
    settings& current() { return settings_; }

private:
    void post_batch(std::string& body, std::size_t prefix_length, bool& host_checked, bool& host_missing);
    std::string post_base_;
    settings settings_;
};

// Keeps the bytes of the file from the offset on (records the writer appended after the
// flush read it), under the writer's lock "<path>_lock".
void rotate_post_file(const std::string& path, long long offset);

}  // namespace recv_api
