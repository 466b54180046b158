#include "delivery/notifymail/mailer.h"

#include "delivery/socket_send.h"
#include "common/config_file.h"
#include "common/fd_guard.h"
#include "common/read_descriptor.h"
#include "common/regular_file.h"
#include "common/time_scale.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace notify {

namespace {

// The lines of a file, each cut to at most max characters (the line end not counted).
std::vector<std::string> file_lines(const std::string& path, std::size_t max, bool& found) {
    // A file that cannot be opened sets found to false; an empty one also gives no lines, but with
    // found true. The rest of an overlong line is dropped, not carried into the next entry.
    std::vector<std::string> lines;
    std::ifstream in(path);
    found = static_cast<bool>(in);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > max) line.resize(max);
        lines.push_back(line);
    }
    return lines;
}

std::string base_name(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The whole regular file at the path, opened without following a link; false when it cannot be read.
bool read_regular_file(const std::string& path, std::string& out) {
    out.clear();
    fd_guard fd(open_regular_file(path));
    if (fd.get() < 0) return false;
    std::optional<std::string> bytes = read_descriptor(fd.get(), std::numeric_limits<std::size_t>::max());
    if (!bytes) return false;
    out = std::move(*bytes);
    return true;
}

// Replaces each "%s" of the template by the next value (the empty text when none is left).
std::string fill(std::string_view text, const std::vector<std::string>& values, std::size_t& next, bool one_line) {
    // The caller owns the next counter, so one list of values can run through several texts. With
    // the values "3", "up" and "noon", a subject "Port %s" takes the first and a body "%s at %s"
    // becomes "up at noon". Inserted values are not searched for "%s" again.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            if (next < values.size()) {
                std::string value = values[next];
                // A value cannot end the subject's header line.
                if (one_line) {
                    for (char& c : value) {
                        if (c == '\r' || c == '\n') c = ' ';
                    }
                }
                out += value;
            }
            ++next;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Bounds the connect, every send and every read of the socket, so that a silent or stalled
// server ends the dialogue with the step's failure instead of holding the mailer.
void bound_socket_waits(int fd) {
    const timeval limit = socket_wait(scaled_seconds(smtp_wait_seconds));
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& a : list) {
        if (!out.empty()) out += ',';
        out += a;
    }
    return out;
}


}  // namespace

std::string own_host_name() {
    std::vector<char> name(128);
    // A truncated name may come back without its terminating zero, so success alone is not enough:
    // the buffer doubles until a zero is found. Without that zero, building the string below would
    // read past the buffer. The doubling gives up once a buffer larger than 65536 bytes has
    // failed.
    while (gethostname(name.data(), name.size()) != 0 || std::string_view(name.data(), name.size()).find('\0') ==
                                                                std::string_view::npos) {
        if (name.size() > 65536) return "";
        name.resize(name.size() * 2);
    }
    std::string plain(name.data());
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(plain.c_str(), nullptr, &hints, &found) != 0 || !found || !found->ai_canonname) {
        if (found) freeaddrinfo(found);
        std::fputs("gethostbyname error\n", stderr);
        return plain;
    }
    std::string canonical = found->ai_canonname;
    freeaddrinfo(found);
    return canonical;
}

void read_mail_settings(mail_options& options, const mail_paths& paths) {
    bool found = false;
    std::string auth;
    get_config_value(paths.settings, "auth", auth);
    const bool with_auth = auth == "enable";
    for (const auto& line : file_lines(paths.settings, 127, found)) {
        // A comment begins with '#'; a '#' inside a value (a password) belongs to it.
        if (line.find('=') == std::string::npos || line.starts_with('#')) continue;
        auto value_of = [&](std::string_view key, std::string& target) {
            if (!line.starts_with(key)) return;
            std::size_t at = key.size();
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            target = line.substr(at);
        };
        value_of("host=", options.host);
        value_of("port=", options.port);
        if (with_auth) {
            value_of("username=", options.username);
            value_of("password=", options.password);
        }
    }
    if (!found) std::fprintf(stderr, "Could not open %s\n", paths.settings.c_str());

    std::string all;
    for (const auto& line : file_lines(paths.recipients, 99, found)) {
        if (!all.empty()) all += ',';
        all += line;
    }
    if (all.size() > 255) all.resize(255);
    int index = 0;
    for (std::size_t start = 0; start <= all.size();) {
        auto end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        std::string item = all.substr(start, end - start);
        if (!item.empty()) {
            std::fprintf(stderr, "split_opt[%d]: '%s'\n", index++, item.c_str());
            options.to.push_back(item);
        }
        start = end + 1;
    }

    auto sender_lines = file_lines(paths.sender, 4095, found);
    if (found && !sender_lines.empty()) {
        options.sender = sender_lines.front();
    } else {
        const passwd* user = getpwuid(getuid());
        options.sender = std::string(user ? user->pw_name : "root") + "@" + own_host_name();
    }
    if (options.host.empty()) options.host = "localhost";
    if (!options.password.empty() && options.username.empty()) options.username = options.sender;
}

template_result read_event_template(mail_options& options, std::string_view event, const mail_paths& paths) {
    bool found = false;
    auto lines = file_lines(paths.events, 255, found);
    if (!found) {
        std::fputs("Could not open the conf file\n", stderr);
        return template_result::no_table;
    }
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        // The name must fill its line exactly and "{{{" must be the very next line. The first such
        // block wins, and a block without "}}}" runs to the end of the file.
        if (lines[i] != event || lines[i + 1] != "{{{") continue;
        bool in_body = false;
        for (std::size_t j = i + 2; j < lines.size() && lines[j] != "}}}"; ++j) {
            const std::string& line = lines[j];
            // The prefixes are tested on body lines too, so a body line starting with "subject:"
            // replaces the subject instead of joining the text. Lines without a prefix are ignored
            // until "body:" has been seen.
            if (line.starts_with("subject:")) {
                options.has_subject = true;
                options.subject = line.substr(8);
            } else if (line.starts_with("attachments:")) {
                std::string list = line.substr(12);
                for (std::size_t start = 0; start < list.size();) {
                    auto end = list.find(',', start);
                    if (end == std::string::npos) end = list.size();
                    std::string path = list.substr(start, end - start);
                    start = end + 1;
                    if (path.empty()) continue;
                    struct stat st {};
                    if (stat(path.c_str(), &st) != 0) {
                        std::fprintf(stderr, "cannot find the file %s\n", path.c_str());
                        continue;
                    }
                    options.attachments.push_back(path);
                }
            } else if (line.starts_with("body:")) {
                in_body = options.has_body = true;
                options.body += line.substr(5) + "\n";
            } else if (in_body) {
                options.body += line + "\n";
            }
        }
        return template_result::found;
    }
    return template_result::no_event;
}

void fill_event_text(mail_options& options, const std::vector<std::string>& values, std::time_t now) {
    // Subject and body share this counter, so the subject has to be filled first: the body goes on
    // with the values it left over.
    std::size_t next = 0;
    if (options.has_subject) {
        options.subject = fill(options.subject, values, next, true);
        if (options.subject.size() > 99) options.subject.resize(99);
    }
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    asctime_r(&local, stamp);
    // The time stamp opens the body and brings its own line end. It normally takes 25 of the 999
    // characters, leaving 974 for the text, and it means that a body exists even when the template
    // has none.
    std::string body = stamp;
    if (options.has_body) body += fill(options.body, values, next, false);
    if (body.size() > 999) body.resize(999);
    options.body = body;
    options.has_body = true;
}

std::string base64_encode(std::string_view data) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(4 * ((data.size() + 2) / 3));
    for (std::size_t i = 0; i < data.size(); i += 3) {
        // Three bytes form a 24-bit group that is read out as four 6-bit indexes. The unsigned
        // casts stop bytes above 127 from spreading sign bits over the group. The single byte "M"
        // (77) gives the indexes 19 and 16 and then two pads: "TQ==".
        std::uint32_t n = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) n |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (i + 2 < data.size()) n |= static_cast<unsigned char>(data[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < data.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

std::string base64_lines(std::string_view data) {
    std::string encoded = base64_encode(data);
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        out += encoded[i];
        // The break may fall inside a group of four, which is harmless because MIME decoders skip
        // line ends.
        if ((i + 1) % 71 == 0) out += "\r\n";
    }
    return out;
}

// On false, m holds a message that breaks off before the unreadable attachment, so it must not be
// sent.
bool build_mime_message(const mail_options& o, std::time_t now, std::string& m) {
    m = "From: " + o.sender + "\r\n";
    m += "To: " + joined(o.to) + "\r\n";
    if (!o.cc.empty()) m += "Cc: " + joined(o.cc) + "\r\n";
    if (!o.bcc.empty()) m += "Bcc: " + joined(o.bcc) + "\r\n";
    if (!o.reply_to.empty()) m += "Reply-To: " + o.reply_to + "\r\n";
    m += o.has_subject ? "Subject: " + o.subject + "\r\n" : std::string("Subject: (No Subject)\r\n");
    const bool body = o.has_body && !o.body.empty();
    if (o.attachments.empty()) {
        if (body) {
            m += "Content-Type: text/plain; charset=us-ascii\r\n";
            m += "Content-Transfer-Encoding: base64\r\n\r\n";
            m += base64_lines(o.body) + "\r\n";
        }
        return true;
    }
    // At time 1000 this is "AA1000BB". Delimiter lines start with "--", which base64 text cannot
    // contain, so no encoded part can be mistaken for a delimiter.
    const std::string boundary = "AA" + std::to_string(static_cast<long long>(now)) + "BB";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n\r\n";
    if (body) {
        m += "--" + boundary + "\r\n";
        m += "Content-Type: text/plain; charset=\"us-ascii\"\r\n";
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        m += base64_lines(o.body) + "\r\n";
    }
    for (const auto& path : o.attachments) {
        std::string content;
        if (!read_regular_file(path, content)) {
            std::fputs("att\n", stderr);
            return false;
        }
        const std::string name = base_name(path);
        m += "\r\n--" + boundary + "\r\n";
        m += "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
        m += base64_lines(content) + "\r\n";
    }
    m += "\r\n--" + boundary + "--\r\n";
    return true;
}

// Gives the bare address for the SMTP commands, while the headers keep the full form: "Ops <x>"
// gives "x". Text without "<" is returned whole, and a missing ">" takes everything to the end.
std::string angle_address(std::string_view text) {
    auto open = text.find('<');
    if (open == std::string_view::npos) return std::string(text);
    auto close = text.find('>', open + 1);
    return std::string(text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
}

// Returns 0 for success and 1 for failure. An empty command only waits, as for the server's
// greeting; an empty expected text only sends, as for the message itself. The answer is judged by
// the start of a single read, and a closed connection counts as failure.
int smtp_exchange(int fd, std::string_view command, std::string_view expected) {
    if (!command.empty() && !send_whole(fd, command)) return 1;
    if (expected.empty()) return 0;
    char answer[256];
    ssize_t n;
    do {
        n = recv(fd, answer, 255, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return 1;
    return std::string_view(answer, static_cast<std::size_t>(n)).starts_with(expected) ? 0 : 1;
}

int smtp_notification(const mail_options& o, const std::string& message, const std::string& helo_name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    const long port = std::strtol(o.port.c_str(), nullptr, 10);
    if (port <= 0 || port > 65535) {
        std::fputs("connect failure\n", stderr);
        return 1;
    }
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    if (getaddrinfo(o.host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        std::fprintf(stderr, "gethostbyname: %s\n", o.host.c_str());
        std::fputs("connect failure\n", stderr);
        return 1;
    }
    peer.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) bound_socket_waits(fd);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        std::fputs("connect failure\n", stderr);
        if (fd >= 0) close(fd);
        return 1;
    }
    auto fail = [&](const std::string& trace) {
        if (!trace.empty()) std::fputs(trace.c_str(), stderr);
        close(fd);
        return 1;
    };
    if (smtp_exchange(fd, "", "220")) return fail("");
    if (smtp_exchange(fd, "HELO " + helo_name + "\r\n", "250")) return fail("HELO failed\n");
    if (!o.password.empty()) {
        if (smtp_exchange(fd, "auth login\r\n", "334") ||
            smtp_exchange(fd, base64_encode(o.username) + "\r\n", "334") ||
            smtp_exchange(fd, base64_encode(o.password) + "\r\n", "235")) {
            return fail("auth login failed\n");
        }
    }
    if (smtp_exchange(fd, "mail from: " + angle_address(o.sender) + "\r\n", "250")) return fail("mail from failed\n");
    for (const auto* list : {&o.to, &o.cc, &o.bcc}) {
        for (const auto& address : *list) {
            std::string command = "rcpt to: " + angle_address(address) + "\r\n";
            if (smtp_exchange(fd, command, "250")) return fail(command + " failed\n");
        }
    }
    if (smtp_exchange(fd, "data\r\n", "354") || smtp_exchange(fd, message, "") ||
        smtp_exchange(fd, "\r\n.\r\n", "250")) {
        return fail("data failed\n");
    }
    smtp_exchange(fd, "quit\r\n", "");
    close(fd);
    return 0;
}

}  // namespace notify
