#include "delivery/smsforward/recv_api.h"

#include "common/time_scale.h"
#include "delivery/socket_send.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace recv_api {

namespace {

constexpr std::string_view field_end = "^|^";
constexpr std::string_view crlf = "\r\n";
constexpr double connect_wait_seconds = 30;  // scaled; as long as the wait for an answer byte

log_sink& sink() {
    // The line is passed as an argument and not as the format, so percent signs in it are logged
    // as they are.
    static log_sink s = [](const std::string& line) { syslog(LOG_INFO, "%s", line.c_str()); };
    return s;
}
std::optional<message>& fail_context() {
    // Holds its own copy of the message; empty while no single message can be named.
    static std::optional<message> m;
    return m;
}

void emit(const std::string& line) { sink()(line); }

std::string cut(std::string_view text, std::size_t size) { return std::string(text.substr(0, size)); }

// Closes the socket when it goes out of scope.
struct socket_guard {
    int fd = -1;
    ~socket_guard() {
        if (fd >= 0) close(fd);
    }
};

// The IPv4 address of the host, or nothing.
std::optional<in_addr> resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    // The hints ask for IPv4, so the cast fits the result. The first address is taken, and copied
    // before the list is freed.
    in_addr a = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return a;
}

// The log texts of one server kind ("HTTP" or "TCP").
struct server_texts {
    std::string_view kind;
    // For kind "HTTP" the text gives the direction to the server, the request, and then the
    // direction back, after which the caller appends the failure line.
    std::string prefix(std::string_view request) const {
        return std::string(program_name) + " to " + std::string(kind) + " Server\n" + std::string(request) + "\n" +
               std::string(kind) + " Server to " + std::string(program_name);
    }
};

// Resolves, opens, binds and connects as both posts do; the socket or -1 after logging.
int connect_server(const server_texts& t, const std::string& host, int port, std::string_view request,
                   std::string_view port_text) {
    auto address = resolve(host);
    if (!address) {
        // Only the HTTP form has the colon after "Server" and the blank before the line end.
        const bool http = t.kind == "HTTP";
        livelog(std::string(program_name) + " to " + std::string(t.kind) + (http ? " Server:\n" : " Server\n") +
                std::string(request) + "\n" + std::string(t.kind) + " Server to " + std::string(program_name) +
                (http ? " " : "") + "\nFAILED:Unknown HOST,Couldn't able to resolve");
        faillog("FAILED: Unknown HOST,Couldn't able to resolve");
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        livelog(t.prefix(request) + "\nFAILED:Cannot open a socket");
        faillog("FAILED: Cannot open socket");
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        faillog("FAILED: Cannot bind port " + std::string(port_text) + " TCP");
        close(fd);
        return -1;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = *address;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    // A server that never answers the connection attempt costs one answer wait, not the
    // kernel's minutes of retries while the notices wait unread.
    const timeval limit = socket_wait(scaled_seconds(connect_wait_seconds));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        livelog(t.prefix(request) + "\nFAILED:Unable to Connect to Server");
        faillog("FAILED:  Unable to Connect to Server");
        close(fd);
        return -1;
    }
    return fd;
}



}  // namespace

// The copy gives strtoll the closing NUL that a view may lack. "80x" gives 80, text without a
// leading number gives 0, and 99999999999 is held at 2147483647.
int atoi32(std::string_view text) {
    std::string s(text);
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

// All four fields need their closing "^|^", the last one too: "123^|^d^|^t^|^hi^|^" is a message,
// but without the final mark it is rejected. Whatever follows the fourth mark is ignored.
std::optional<message> parse_record(std::string_view record) {
    std::string_view fields[4];
    for (auto& f : fields) {
        auto end = record.find(field_end);
        if (end == std::string_view::npos) return std::nullopt;
        f = record.substr(0, end);
        record.remove_prefix(end + field_end.size());
    }
    message m{cut(fields[0], 53), cut(fields[1], 19), cut(fields[2], 19), std::string(fields[3])};
    // The text ends at its first line break, and what is left is then held to 299 bytes. In the
    // TCP layout each field is one line, so a break inside the text would look like a further
    // field.
    if (auto line_end = m.text.find(crlf); line_end != std::string::npos) m.text.resize(line_end);
    if (m.text.size() > 299) m.text.resize(299);
    return m;
}

void set_log_sink(log_sink s) { sink() = std::move(s); }

// Copies the message, so the caller's object may go away afterwards; null clears the context.
void set_fail_context(const message* current) {
    if (current) fail_context() = *current;
    else fail_context().reset();
}

void livelog(const std::string& line) { emit("livelog: " + line); }

// Emits two lines: first the message from the context, or a bare prefix when there is none, then
// the failure itself.
void faillog(const std::string& line) {
    if (const auto& m = fail_context()) {
        emit("faillog: FROM:" + m->sender + "\nDATE:" + m->date + "\nTIME:" + m->time + "\nSMS:" + m->text);
    } else {
        emit("faillog: ");
    }
    emit("faillog: " + line);
}

// In "username=a&password=b&XMLDATA=" the text between "password=" and the next '&' is replaced.
// This finds the true end because http_prefix encodes a '&' in the password as "%26".
std::string masked_http(std::string_view text) {
    std::string out(text);
    constexpr std::string_view field = "password=";
    auto at = out.find(field);
    if (at == std::string::npos) return out;
    at += field.size();
    auto end = out.find('&', at);
    out.replace(at, end == std::string::npos ? std::string::npos : end - at, password_mask);
    return out;
}

// With authentication the data starts with the user name line and the password line, so the part
// between the first and the second line break is replaced. If the second break is missing, the
// rest is masked.
std::string masked_tcp_data(std::string_view data, int authentication) {
    std::string out(data);
    if (!authentication) return out;
    auto first = out.find(crlf);
    if (first == std::string::npos) return out;
    auto start = first + crlf.size();
    auto end = out.find(crlf, start);
    out.replace(start, end == std::string::npos ? std::string::npos : end - start, password_mask);
    return out;
}

std::string xml_escape(std::string_view text) {
    std::string out;
    // Each character of the input is looked at once, so the '&' of an entity just written is not
    // escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '%': out += "&#37;"; break;
            default: out += c;
        }
    }
    return out;
}

// "a b&c" becomes "a%20b%26c". Bytes above 127 are not in the list and pass unchanged.
std::string url_encode(std::string_view text) {
    static constexpr std::string_view special = "\"$&+,/:;=?@ <>#%{}|[]\\^~`";
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        if (special.find(c) != std::string_view::npos || space) {
            // Room for the percent sign, two hex digits and the closing NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The credentials are URL-encoded as form values, so a '&' or '=' in them cannot add or cut
// fields; plain names and passwords stand as they are.
std::string http_prefix(const settings& s) {
    // The length of this prefix matters to the callers: they pass it on so that recv_api_http_post
    // leaves these bytes unencoded.
    if (s.authentication == 0) return "XMLDATA=";
    return "username=" + url_encode(s.username) + "&password=" + url_encode(s.password) + "&XMLDATA=";
}

namespace {
constexpr std::string_view xml_declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

std::string element(std::string_view name, std::string_view value) {
    // The value is escaped but the name is not, so names must be valid XML as given.
    return "<" + std::string(name) + ">" + xml_escape(value) + "</" + std::string(name) + ">\r\n";
}
}  // namespace

// Here Message comes before Date and Time, while http_batch_append puts it last.
std::string http_single_body(const settings& s, const message& m) {
    std::string body = http_prefix(s);
    body += xml_declaration;
    body += "\r\n<MessageNotification>\r\n";
    body += element("SenderNumber", m.sender);
    body += element("Message", m.text);
    body += element("Date", m.date);
    body += element("Time", m.time);
    body += "</MessageNotification>";
    return body;
}

// Prefix and declaration are written once per request; http_batch_append then adds one
// MessageNotification per message.
std::string http_batch_begin(const settings& s) {
    return http_prefix(s) + std::string(xml_declaration) + "\r\n";
}

void http_batch_append(std::string& body, const message& m) {
    body += "<MessageNotification>\r\n";
    body += element("SenderNumber", m.sender);
    body += element("Date", m.date);
    body += element("Time", m.time);
    body += element("Message", m.text);
    body += "</MessageNotification>\r\n";
}

namespace {
void append_lines(std::string& data, const message& m) {
    // The order of the list is the order of the lines on the wire: sender, date, time, text.
    for (const std::string* f : {&m.sender, &m.date, &m.time, &m.text}) {
        data += *f;
        data += crlf;
    }
}
std::string credentials_lines(const settings& s) { return s.username + "\r\n" + s.password + "\r\n"; }
}  // namespace

// Without authentication the data starts directly with the sender line, whereas a batch then
// starts with an empty line.
std::string tcp_single_data(const settings& s, const message& m) {
    std::string data = s.authentication ? credentials_lines(s) : std::string();
    append_lines(data, m);
    return data;
}

std::string tcp_batch_begin(const settings& s) {
    return s.authentication == 1 ? credentials_lines(s) : std::string(crlf);
}

void tcp_batch_append(std::string& data, const message& m) { append_lines(data, m); }

std::string post_url(const settings& s) { return "http://" + s.host + ":" + s.port + "/" + s.default_page; }

url_parts parse_url(std::string_view url) {
    url_parts p;
    std::string_view rest = url;
    if (auto colon = url.find(':'); colon != std::string_view::npos) {
        p.scheme = std::string(url.substr(0, colon));
        rest = url.substr(colon + 1);
    } else {
        p.scheme = "HTTP";
    }
    if (rest.starts_with("//")) rest.remove_prefix(2);
    std::size_t run = 0;
    while (run < rest.size()) {
        auto c = static_cast<unsigned char>(rest[run]);
        // The first character that cannot belong to a host or port, normally the slash, starts the
        // path.
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':')) break;
        ++run;
    }
    std::string_view host_port = rest.substr(0, run);
    p.path = std::string(rest.substr(run));
    if (auto colon = host_port.find(':'); colon != std::string_view::npos) {
        p.host = std::string(host_port.substr(0, colon));
        p.port = atoi32(host_port.substr(colon + 1));
    } else {
        // Without a colon the port keeps the default of url_parts.
        p.host = std::string(host_port);
    }
    return p;
}

// Returns the number of bytes, 0 when the peer has closed, -1 on an error and -2 when the time has
// passed. A signal restarts the wait with the full time.
long recv_with_timeout(int fd, char* buffer, std::size_t size, double seconds) {
    pollfd p{fd, POLLIN, 0};
    int waited;
    do {
        waited = poll(&p, 1, static_cast<int>(scaled_seconds(seconds) * 1000));
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) return -2;
    if (waited < 0) return -1;
    ssize_t n;
    do {
        n = recv(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

int send_http(std::string_view url, std::string_view extra_header, std::string_view body, http_results& out) {
    url_parts u = parse_url(url);
    std::string path = u.path.empty() ? "/" : u.path;
    // Built in place, so the caller finds the request in out even when the post fails.
    std::string& req = out.request;
    req = "POST " + path + " HTTP/1.1\r\n";
    req += "HOST: " + u.host + ":" + std::to_string(u.port) + "\r\n";
    req += std::string(extra_header) + "User-Agent: " + std::string(program_name) + "/" +
           std::string(program_version) + "\r\n";
    req += "Accept: text/xml, application/xml, application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,"
           "image/png, */*\r\n";
    req += "Accept-Language: en-us; en;q=0.50\r\n";
    req += "Accept-Encoding: gzip, deflate\r\n";
    req += "Accept-Charset: ISO-8859-1, utf-8;q=0.7, *;q=0.7\r\n";
    req += "Keep-Alive: 300\r\n";
    req += "Connection: keep-alive\r\n";
    req += "Content-Type: application/x-www-form-urlencoded\r\n";
    // The two extra bytes are the line break sent after the body: a body of 100 bytes is announced
    // as 102.
    req += "Content-Length: " + std::to_string(body.size() + 2) + "\r\n";
    req += "\r\n";
    req += body;
    req += "\r\n";

    const server_texts texts{"HTTP"};
    // Made before connecting, because connect_server may already have to log it.
    const std::string shown = masked_http(req);
    socket_guard s{connect_server(texts, u.host, u.port, shown, std::to_string(u.port))};
    if (s.fd < 0) return 0;
    if (!send_whole(s.fd, req)) {
        faillog("FAILED:   Couldn't Able to Send to Server.\n");
        livelog(texts.prefix(shown) + "\nFAILED:Couldn't Able to Send to Server.\n");
        return 0;
    }
    livelog(std::string(program_name) + " to HTTP Server:\n" + shown);

    // The header block ends at an empty line; carriage returns do not count.
    std::string& headers = out.headers;
    headers.clear();
    bool line_start = true;
    for (;;) {
        char c;
        // Reading byte by byte stops right after the empty line and leaves the answer's body
        // unread. The 30 seconds apply to each byte and not to the whole header.
        long n = recv_with_timeout(s.fd, &c, 1, 30);
        if (n <= 0) {
            // A peer that closes in the middle of a line still counts as having answered. Closing
            // at the start of a line, a timeout or an error is a failure.
            if (!line_start && n == 0) break;
            if (line_start || n < 0) {
                std::string text = "HTTP Server to " + std::string(program_name) +
                                   "\nFAILED:No response from server , Timed out.";
                livelog(text);
                faillog(text);
                return 0;
            }
        }
        headers += c;
        // The carriage return is stored but does not touch line_start, so "\r\n" alone is still an
        // empty line.
        if (c == '\r') continue;
        if (c == '\n') {
            if (line_start) break;
            line_start = true;
        } else {
            line_start = false;
        }
    }
    return 1;
}

// Returns the status code, or -1 when the line has no blank. A first word without "http" is
// logged, but the check goes on.
int check_http_status(std::string_view headers) {
    std::string_view line = headers.substr(0, headers.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view first = line.substr(0, line.find(' '));
    if (first.find("http") == std::string_view::npos && first.find("HTTP") == std::string_view::npos) {
        faillog("http-recv-fail: FAILED DUE TO:Got a non-HTTP response. The first line was:" + std::string(line));
    }
    auto blank = line.find(' ');
    if (blank == std::string_view::npos) {
        faillog("http-recv-fail: FAILED DUE TO:Invalid Response");
        return -1;
    }
    std::string_view rest = line.substr(blank + 1);
    auto second_end = rest.find(' ');
    // For "HTTP/1.1 404 Not Found" rest is "404 Not Found" and second_end is 3, which gives code
    // 404 and the logged reason "Not Found".
    int code = atoi32(rest.substr(0, second_end));
    if (code == 200) {
        std::fputs("Connection is okay.\n", stdout);
        std::fflush(stdout);
        return code;
    }
    if (second_end == std::string_view::npos || second_end + 1 >= rest.size()) {
        faillog("http-recv-fail: FAILED DUE TO:Invalid Response");
    } else {
        faillog("http-recv-fail: FAILED DUE TO:" + std::to_string(code) + " " + std::string(rest.substr(second_end + 1)));
    }
    return code;
}

int recv_api_http_post(std::string_view url, std::string_view body, std::size_t prefix_length) {
    prefix_length = std::min(prefix_length, body.size());
    // The prefix stays as it is, since its '=' and '&' separate the form fields; the XML after it
    // is encoded.
    std::string encoded = std::string(body.substr(0, prefix_length)) + url_encode(body.substr(prefix_length));
    http_results results;
    if (!send_http(url, "", encoded, results)) return 0;
    // The status is logged but does not change the result: 1 means that a header block came back.
    check_http_status(results.headers);
    return 1;
}

int send_tcp(std::string_view host, std::string_view port, std::string_view data, int authentication,
             std::string& answer) {
    std::string req = "From: " + std::string(program_name) + "/" + std::string(program_version) + "\r\n";
    req += std::string("Authentication") + (authentication ? ": ON" : ": OFF") + "\r\n";
    req += "Data-Length: " + std::to_string(data.size() + 2) + "\r\n";
    req += "\r\n";
    // The log text gets the masked data, while req receives the real data in the next step.
    const std::string shown = req + masked_tcp_data(data, authentication);
    req += data;

    const server_texts texts{"TCP"};
    socket_guard s{connect_server(texts, std::string(host), atoi32(port), shown, port)};
    if (s.fd < 0) return 0;
    livelog(std::string(program_name) + " to TCP Server\n" + shown + "\n");
    if (!send_whole(s.fd, req)) {
        faillog("FAILED: Couldn't Able to Send to Server.\n");
        livelog(texts.prefix(shown) + "\nFAILED:Couldn't Able to Send to Server.\n");
        return 0;
    }
    char buffer[511];
    // The answer is what a single receive delivers within 20 seconds, at most 511 bytes.
    long n = recv_with_timeout(s.fd, buffer, sizeof buffer, 20);
    if (n < 0) {
        livelog("FAILED:No response from server , Timed out.\n");
        faillog("FAILED:No response from server , Timed out.\n");
        return 0;
    }
    // A peer that closes without a word gives an empty answer and still returns 1;
    // check_tcp_answer then logs it as a failure.
    answer.assign(buffer, static_cast<std::size_t>(n));
    return 1;
}

// Nothing means that the exchange failed, which is different from an empty answer.
std::optional<std::string> recv_api_tcp_post(const settings& s, std::string_view data) {
    std::string answer;
    if (!send_tcp(s.host, s.port, data, s.authentication, answer)) return std::nullopt;
    return answer;
}

void check_tcp_answer(std::string_view answer) {
    livelog("TCP Server to " + std::string(program_name) + "\n " + std::string(answer));
    // The first two bytes decide, so "OK 17" is accepted while "ok" is logged as a failure.
    if (!answer.starts_with("OK")) {
        std::string line = "FAILED:  TCP Server Responded with " + std::string(answer) + "\n";
        faillog(line);
        livelog(line);
    }
}

}  // namespace recv_api
