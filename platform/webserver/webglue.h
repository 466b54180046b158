// The web server's glue: one run per request for a page, a form post or the send API. It takes
// the web lock, ends idle sessions, lets a page through only to its session, refuses posts
// from other sites, writes the per-request files and then runs the program of the request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webglue {

// The session ids a page query can carry: its first field (the digits before any '?'), and the
// "?<digits>" that the form program's answers append at the end. Nothing for a field that is
// not all digits.
struct query_ids {
    std::optional<std::int32_t> first;
    std::optional<std::int32_t> trailing;
};
query_ids ids_of_query(std::string_view query);

// The page arguments of a query: split at every '&' (empty fields kept), a trailing
// "?<digits>" cut off the last field, the first field dropped when it is the session's id,
// then each field %-decoded (two hex digits; '+' stays; "%00" stays as it is).
std::vector<std::string> page_fields(std::string_view query, std::optional<std::int32_t> session_id);

// Whether a post comes from a page of this server: its Origin (or, without one, its Referer)
// names the Host the request was sent to. A post naming neither passes; "null" or an address
// that names no host does not.
bool same_site_post(const char* origin, const char* referer, const char* host);

// Pages served without a session.
bool is_public_page(std::string_view name);

// The request, as the web server hands it over.
struct request {
    std::string path;  // the physical path of the requested file
    std::string query;
    std::string remote_address;
    std::string server_address;
    std::string server_port;
    const char* origin = nullptr;
    const char* referer = nullptr;
    const char* host = nullptr;
};

// Where the glue's own files and the programs it runs are; tests point them elsewhere.
struct glue_paths {
    std::string lock = "/var/run/webglue.lock";
    std::string sessions = "/var/run/.session_file";
    std::string activity = "/var/run/.session_activity";
    std::string timeout = "/var/config/httptimeout";
    std::string session_file_for_page = "/var/run/tmp_ses_file";
    std::string user_id = "/var/run/user_id";
    std::string access_ip = "/var/run/http_access_ip";
    std::string pagefill = "/bin/pagefill";
};

// Handles one request: writes the answer's header (or the whole refusal) to standard output and
// runs the program. The send API is answered once its program has ended: 200 when the SMS server
// took the message, 403 when the request was refused, 503 when it was not sent for another
// reason; the body is empty. Returns the exit status.
int handle(const request& req, const glue_paths& paths = {});

// The program: argv[1] the physical path, the rest from the CGI environment.
int glue_main(int argc, char** argv);

}  // namespace webglue
