#include "delivery/smsforward/forwarder.h"

#include "common/byte_codec.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/forwarding_file.h"
#include "common/lock_file.h"
#include "common/regular_file.h"
#include "common/text_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recv_api {

namespace {

constexpr std::string_view field_end = "^|^";
constexpr std::size_t setting_size = 99;

std::string setting_value(std::string_view value) { return std::string(value.substr(0, setting_size)); }

// Takes the text up to the separator off the front of rest; false when the separator is missing.
bool take(std::string_view& rest, std::string_view separator, std::string_view& out) {
    // With rest "1 port 80^|^" and a blank as separator, out becomes "1" and rest "port 80^|^".
    // When the separator is missing, both stay as they were.
    auto at = rest.find(separator);
    if (at == std::string_view::npos) return false;
    out = rest.substr(0, at);
    rest.remove_prefix(at + separator.size());
    return true;
}

// Reads exactly size bytes; false at the end of the file or on an error.
bool read_exact(int fd, void* buffer, std::size_t size) {
    auto* p = static_cast<char*>(buffer);
    // One read may deliver fewer bytes than asked for, so the loop goes on until the full size has
    // arrived.
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The notice as traced: the value of a password notice (of any modem) replaced by the mask.
std::string masked_notice(std::string_view text) {
    std::string_view rest = text, word, modem, key;
    if (!take(rest, " ", word) || word != "set-sms" || !take(rest, " ", modem) || !take(rest, " ", key) ||
        key != "password") {
        return std::string(text);
    }
    // After three takes rest starts at the value, so the size difference is the length of the
    // head, such as "set-sms 1 password ".
    std::string out(text.substr(0, text.size() - rest.size()));
    out += password_mask;
    // Without a field end, everything after the key stays masked.
    if (auto end = rest.find(field_end); end != std::string_view::npos) out += rest.substr(end);
    return out;
}

}  // namespace

// A missing timeout leaves the period as it was, a missing protocol means 1, and a missing status
// leaves enabled unchanged and still returns true.
bool forwarder::load_main_settings(const std::string& path) {
    std::string value;
    if (get_config_value(path, "timeout", value)) settings_.period = atoi32(value);
    value.clear();
    settings_.protocol = get_config_value(path, "protocol", value) ? atoi32(value) : 1;
    value.clear();
    if (get_config_value(path, "status", value)) {
        if (value != "enable") return false;
        settings_.enabled = 1;
    }
    return true;
}

void forwarder::load_modem_settings(const std::string& path) {
    std::string value;
    auto read = [&](std::string_view key, std::string& target, std::string fallback) {
        // The lookups share one value, so it is emptied first and no text of the previous key can
        // remain in it.
        value.clear();
        target = get_config_value(path, key, value) ? setting_value(value) : std::move(fallback);
    };
    read("hostname", settings_.host, "");
    read("port", settings_.port, "80");
    read("default-page", settings_.default_page, "");
    read("username", settings_.username, "");
    read("password", settings_.password, "");
    value.clear();
    settings_.authentication = get_config_value(path, "authentication", value) ? atoi32(value) : 0;
}

notice_result forwarder::process_notice(std::string_view text) {
    std::fprintf(stderr, "processbuffer - %s\n", masked_notice(text).c_str());
    std::string_view rest = text;
    std::string_view word;
    if (!take(rest, " ", word)) return notice_result::go_on;

    if (word == "set-sms-timer") {
        std::string_view value;
        if (!take(rest, field_end, value)) return notice_result::go_on;
        settings_.period = atoi32(value);
        std::fputs("Timer Expired\n", stderr);
        flush_post_file(1);
        return notice_result::timer_changed;
    }
    if (word == "post-sms-modem") {
        std::string_view modem, record;
        if (!take(rest, " ", modem) || !take(rest, "]|[", record)) return notice_result::go_on;
        if (atoi32(modem) != 1) return notice_result::go_on;
        post_sms_record(1, record);
        return notice_result::go_on;
    }
    if (word == "set-sms") {
        std::string_view modem, key, value;
        if (!take(rest, " ", modem) || !take(rest, " ", key) || !take(rest, field_end, value)) {
            return notice_result::go_on;
        }
        if (atoi32(modem) != 1) return notice_result::go_on;
        settings& s = settings_;
        // Host, port and page go into the request line and its HOST header: a value with a
        // blank or a control character in it could add headers, and is ignored.
        if ((key == "hostname" || key == "port" || key == "default_page") && !is_plain_word(value)) {
            return notice_result::go_on;
        }
        if (key == "hostname") s.host = setting_value(value);
        else if (key == "port") s.port = setting_value(value);
        else if (key == "default_page") s.default_page = value == "]NULL[" ? "" : setting_value(value);
        else if (key == "protocol") s.protocol = atoi32(value);
        else if (key == "authentication") s.authentication = atoi32(value);
        else if (key == "username") s.username = setting_value(value);
        else if (key == "password") s.password = setting_value(value);
        else if (key == "status") {
            if (value != "enable") {
                if (!s.enabled) return notice_result::timer_changed;
                if (s.period != 0) flush_post_file(1);
                s.enabled = 0;
                std::fputs("Raised Signal-SIGTERM\r\n", stderr);
                return notice_result::end;
            }
            s.enabled = 1;
            return notice_result::timer_changed;
        }
    }
    return notice_result::go_on;
}

void forwarder::post_sms_record(int modem, std::string_view record) {
    auto m = parse_record(record);
    if (!m) return;
    // With period 0 each message is posted alone, so a failure can be logged with its text.
    // Otherwise the context is cleared, so that no earlier message is named.
    set_fail_context(settings_.period == 0 ? &*m : nullptr);
    if (settings_.host.empty()) {
        faillog("FAILED: HOSTNAME Not Configured for modem " + std::to_string(modem) + "\n");
        return;
    }
    if (settings_.protocol == 1) {
        recv_api_http_post(post_url(settings_), http_single_body(settings_, *m), http_prefix(settings_).size());
    } else if (settings_.protocol == 0) {
        // No answer means that send_tcp has already logged the failure.
        if (auto answer = recv_api_tcp_post(settings_, tcp_single_data(settings_, *m))) check_tcp_answer(*answer);
    }
}

// The two flags belong to one flush: a missing host is logged with the first batch, and later
// batches return silently.
void forwarder::post_batch(std::string& body, std::size_t prefix_length, bool& host_checked, bool& host_missing) {
    if (!host_checked) {
        host_checked = true;
        if (settings_.host.empty()) {
            host_missing = true;
            std::string shown = settings_.protocol == 1 ? masked_http(body) : masked_tcp_data(body, settings_.authentication == 1);
            livelog(std::string(program_name) + " to Server\n" + shown + "\nFAILED:HOSTNAME  Not Configured.");
            faillog("FAILED: HOSTNAME Not Configured for modem 1\n");
        }
    }
    if (host_missing) return;
    if (settings_.protocol == 1) {
        recv_api_http_post(post_url(settings_), body, prefix_length);
    } else if (settings_.protocol == 0) {
        if (auto answer = recv_api_tcp_post(settings_, body)) check_tcp_answer(*answer);
    }
}

void forwarder::flush_post_file(int modem) {
    std::string path = post_base_ + "_" + std::to_string(modem);
    int fd = open_regular_file(path);
    if (fd < 0) return;
    set_fail_context(nullptr);
    const bool http = settings_.protocol == 1;
    long long consumed = 0;
    bool host_checked = false, host_missing = false;
    for (bool more = true; more;) {
        std::string body = http ? http_batch_begin(settings_) : tcp_batch_begin(settings_);
        const std::size_t prefix_length = http ? http_prefix(settings_).size() : 0;
        int in_batch = 0;
        while (in_batch < 2) {
            char length_bytes[4];
            if (!read_exact(fd, length_bytes, sizeof length_bytes)) {
                more = false;
                break;
            }
            std::int32_t length = load_int32(length_bytes);
            if (length <= 0 || length > forwarding_record_limit) {
                // No record length: the bytes from here on cannot be framed (an append cut short,
                // then appended to). Kept, they would stop every later flush at this point.
                struct stat st {};
                if (fstat(fd, &st) == 0 && st.st_size > consumed) {
                    faillog("FAILED: damaged forwarding file, " + std::to_string(st.st_size - consumed) +
                            " bytes dropped");
                    consumed = st.st_size;
                }
                more = false;
                break;
            }
            std::string record(static_cast<std::size_t>(length), '\0');
            if (!read_exact(fd, record.data(), record.size())) {
                more = false;
                break;
            }
            consumed += length + 4;
            auto m = parse_record(record);
            if (!m) continue;
            if (http) http_batch_append(body, *m);
            else tcp_batch_append(body, *m);
            ++in_batch;
        }
        if (in_batch > 0) post_batch(body, prefix_length, host_checked, host_missing);
    }
    close(fd);
    rotate_post_file(path, consumed);
}

void rotate_post_file(const std::string& path, long long offset) {
    lock_file lock(path + "_lock", O_CREAT | O_TRUNC | O_WRONLY, 0700);
    if (!lock.held()) return;
    struct stat st {};
    int in = open_regular_file_at(AT_FDCWD, path, &st);
    if (in >= 0) {
        replace_file_from(in, offset, path, st.st_mode & 07777, 512);
        close(in);
    }
    lock.remove_and_release();
}

}  // namespace recv_api
