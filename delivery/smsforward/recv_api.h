// The wire forms of the receive API: the HTTP post whose form field XMLDATA carries an XML
// document, and the plain TCP exchange, with their bodies, encodings, answer checks and log lines.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace recv_api {

// The name the log lines and request headers give the program, and its version.
inline constexpr std::string_view program_name = "Tolvanexis Qeld";
inline constexpr std::string_view program_version = "1.30";
// What a password looks like in every logged or traced text.
inline constexpr std::string_view password_mask = "********";

// The settings of the one modem the forwarder serves.
struct settings {
    int period = 0;          // seconds; 0: post each message at once
    int protocol = 1;        // 1 HTTP, 0 TCP, anything else: no posting
    int enabled = 0;
    std::string host;
    std::string port = "80";
    std::string default_page;
    int authentication = 0;
    std::string username;
    std::string password;
};

// One received message.
struct message {
    std::string sender;   // at most 53 characters
    std::string date;     // at most 19
    std::string time;     // at most 19
    std::string text;     // at most 299, cut at its first CR LF
};

// atoi clamped to 32 bits.
int atoi32(std::string_view text);

// <sender>^|^<date>^|^<time>^|^<text>^|^ (anything after the last field is ignored); nothing
// when a field lacks its "^|^". Over-long fields are cut to their sizes.
std::optional<message> parse_record(std::string_view record);

// Log lines go to this sink (syslog by default). faillog writes the context line first.
using log_sink = std::function<void(const std::string& line)>;
void set_log_sink(log_sink sink);
void livelog(const std::string& line);
void faillog(const std::string& line);
// The first line of every faillog entry: the message being posted, or (batch posting) none.
void set_fail_context(const message* current);

// An HTTP body or request as it is logged: the value of its password field replaced by the mask.
std::string masked_http(std::string_view text);
// TCP data as it is logged: with authentication, its second line (the password) replaced by the mask.
std::string masked_tcp_data(std::string_view data, int authentication);

// "&" "<" ">" "%" as the entities &amp; &lt; &gt; &#37;.
std::string xml_escape(std::string_view text);
// Every double quote, character of "$&+,/:;=?@ <>#%{}|[]\^~`" and white space as %XX.
std::string url_encode(std::string_view text);

// Prefix of an HTTP body: "XMLDATA=", or the credentials form before it.
std::string http_prefix(const settings& s);
// Body of one message posted at once (prefix included).
std::string http_single_body(const settings& s, const message& m);
// Batch bodies: begin once, then append each message.
std::string http_batch_begin(const settings& s);
void http_batch_append(std::string& body, const message& m);
// TCP data of one message, and of a batch.
std::string tcp_single_data(const settings& s, const message& m);
std::string tcp_batch_begin(const settings& s);
void tcp_batch_append(std::string& data, const message& m);

// "http://host:port/page".
std::string post_url(const settings& s);

// Parsed URL.
struct url_parts {
    std::string scheme;
    std::string host;
    int port = 80;
    std::string path;
};
url_parts parse_url(std::string_view url);

// Bytes received within the (scaled) seconds; 0 when the peer closed, -2 on time-out, -1 on error.
long recv_with_timeout(int fd, char* buffer, std::size_t size, double seconds);

// Sends the HTTP request and reads the answer's header block. 1 with the request text and the
// header lines in the results, or 0 after logging the failure.
struct http_results {
    std::string request;
    std::string headers;
};
int send_http(std::string_view url, std::string_view extra_header, std::string_view body, http_results& out);

// The status code of the answer's first line (-1 when it has none), logging every code but 200.
int check_http_status(std::string_view headers);

// URL-encodes the body after its first prefix_length bytes, posts it and checks the status line.
// 1 when sent and answered, 0 when it failed.
int recv_api_http_post(std::string_view url, std::string_view body, std::size_t prefix_length);

// Sends the TCP request; 1 with the server's answer (at most 511 bytes), or 0 after logging.
int send_tcp(std::string_view host, std::string_view port, std::string_view data, int authentication,
             std::string& answer);
// The answer of the TCP exchange, or nothing when it failed.
std::optional<std::string> recv_api_tcp_post(const settings& s, std::string_view data);
// Logs the TCP answer and, when it does not begin with "OK", the failure lines.
void check_tcp_answer(std::string_view answer);

}  // namespace recv_api
