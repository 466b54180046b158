#include "platform/webserver/webglue.h"

#include "common/cgi_common_api/send_request.h"
#include "common/cgi_common_api/small_file.h"
#include "common/cgi_common_api/web_session.h"
#include "common/fd_guard.h"
#include "common/time_scale.h"
#include "common/write_descriptor.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace webglue {

namespace {

// Longest wait for the web lock before the request is answered "busy".
constexpr double lock_wait_seconds = 60;

std::optional<std::int32_t> digits_id(std::string_view text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    long long value = std::stoll(std::string(text));
    if (value <= 0 || value > INT_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_digit(text[i + 1]);
            int low = hex_digit(text[i + 2]);
            // A NUL would cut the argument short: "%00" stays as it is.
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The authority ("host[:port]") of an absolute http or https address; empty when it has none.
std::string authority_of(std::string_view address) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (address.size() < scheme.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(address[i])) == scheme[i];
        if (!same) continue;
        std::string_view rest = address.substr(scheme.size());
        return std::string(rest.substr(0, rest.find_first_of("/?#")));
    }
    return {};
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string base_name(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void print(std::string_view text) { write_all(STDOUT_FILENO, text); }

void redirect_to_login() { print("Status: 302\r\nLocation: /login.html\r\nContent-type: text/html\r\n\r\n"); }

// The web lock, held while the descriptor is open; never inherited by the programs the glue
// runs. -1 when it is not had in time.
int take_lock(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    long long deadline = monotonic_ms() + static_cast<long long>(scaled_seconds(lock_wait_seconds) * 1000);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || monotonic_ms() > deadline) {
            close(fd);
            return -1;
        }
        usleep(10000);
    }
    return fd;
}

volatile sig_atomic_t running_child = 0;

// The web server sends SIGTERM when the client goes: the program gets it, and the glue keeps
// the lock until the program has ended.
void pass_on_term(int) {
    if (running_child > 0) kill(running_child, SIGTERM);
}

// Runs the program (argv[0] is its path, so a linked program keeps its link's name) and waits
// for it. The glue execs directly: the program needs the CGI environment and standard streams
// as they are, and the glue forwards SIGTERM to it. Returns the program's exit status, -1 when
// it did not run or did not exit by itself.
int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    struct sigaction term {};
    term.sa_handler = pass_on_term;
    sigaction(SIGTERM, &term, nullptr);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        signal(SIGTERM, SIG_DFL);
        execv(args[0], args.data());
        _exit(127);
    }
    running_child = child;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    running_child = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The send API's answer, by the renderer's exit status: only a request the SMS server took is
// answered as a success; the body stays empty.
std::string_view send_api_answer(int exit_status) {
    if (exit_status == send_api_sent) return "Content-type: text/html\r\n\r\n";
    if (exit_status == send_api_refused) return "Status: 403\r\nContent-type: text/html\r\n\r\n";
    return "Status: 503\r\nContent-type: text/html\r\n\r\n";
}

// The files the page's generators read for the requesting session, rewritten in place (they are
// read only under the web lock), so that pages still run on a full /var. When one cannot be
// written, none is left behind: a page must never run with the files of an earlier request,
// which may be another user's.
bool write_request_files(const request& req, const std::optional<session_record>& session, const glue_paths& paths) {
    std::string session_text = "RADDR=" + req.remote_address + "\n";
    if (session) session_text += "username=" + session->user + "\n";
    bool ok = rewrite_small_file(paths.session_file_for_page, session_text);
    if (session) ok = ok && rewrite_small_file(paths.user_id, "id=" + std::to_string(session->id) + "\n");
    else unlink(paths.user_id.c_str());
    ok = ok && rewrite_small_file(paths.access_ip, req.server_address + ":" + req.server_port + "\n");
    if (!ok) {
        for (const std::string* path : {&paths.session_file_for_page, &paths.user_id, &paths.access_ip})
            unlink(path->c_str());
    }
    return ok;
}

std::optional<session_record> session_of(const request& req, const glue_paths& paths) {
    query_ids ids = ids_of_query(req.query);
    for (std::optional<std::int32_t> id : {ids.first, ids.trailing}) {
        if (!id) continue;
        if (auto record = find_live_session(paths.sessions, *id, req.remote_address)) return record;
    }
    return std::nullopt;
}

}  // namespace

query_ids ids_of_query(std::string_view query) {
    query_ids ids;
    ids.first = digits_id(query.substr(0, query.find_first_of("&?")));
    std::size_t question = query.rfind('?');
    if (question != std::string_view::npos) ids.trailing = digits_id(query.substr(question + 1));
    return ids;
}

std::vector<std::string> page_fields(std::string_view query, std::optional<std::int32_t> session_id) {
    std::vector<std::string> raw;
    if (query.empty()) return raw;
    for (std::size_t at = 0;;) {
        std::size_t amp = query.find('&', at);
        raw.emplace_back(query.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at));
        if (amp == std::string_view::npos) break;
        at = amp + 1;
    }
    std::string& last = raw.back();
    std::size_t question = last.rfind('?');
    if (question != std::string::npos && digits_id(std::string_view(last).substr(question + 1)))
        last.erase(question);
    if (session_id && raw.front() == std::to_string(*session_id)) raw.erase(raw.begin());
    std::vector<std::string> fields;
    for (const std::string& field : raw) fields.push_back(percent_decode(field));
    return fields;
}

bool same_site_post(const char* origin, const char* referer, const char* host) {
    const char* named = origin != nullptr ? origin : referer;
    if (named == nullptr) return true;
    if (host == nullptr || *host == '\0') return false;
    std::string authority = authority_of(named);
    return !authority.empty() && same_text_ignoring_case(authority, host);
}

bool is_public_page(std::string_view name) {
    return name == "index.html" || name == "login.html" || name == "accessError.html";
}

int handle(const request& req, const glue_paths& paths) {
    fd_guard lock(take_lock(paths.lock));
    if (lock.get() < 0) {
        print("Status: 503\r\nContent-type: text/html\r\n\r\n");
        return 0;
    }
    long long now = monotonic_ms();
    expire_idle_sessions(paths.sessions, paths.activity, now, session_timeout_ms(paths.timeout));

    std::string name = base_name(req.path);
    if (name == "webform.cgi") {
        // The form program checks the session of the post itself; here only where it came from.
        if (!same_site_post(req.origin, req.referer, req.host)) {
            print("Status: 403\r\nContent-type: text/html\r\n\r\n"
                  "<html><body>Refused: the form was not sent from this unit's pages.</body></html>");
            return 0;
        }
        run_program({req.path});
        return 0;
    }
    if (req.path.find("/sendmsg") != std::string::npos) {
        // The send API checks its own login and prints nothing; the answer follows its outcome.
        print(send_api_answer(run_program({paths.pagefill, req.path, req.query})));
        return 0;
    }

    std::optional<session_record> session = session_of(req, paths);
    if (name == "logout.html") {
        if (session) {
            empty_file_user(paths.sessions, session->id);
            update_fifo_file(session->id, 2);
        }
        redirect_to_login();
        return 0;
    }
    if (!session && !is_public_page(name)) {
        redirect_to_login();
        return 0;
    }
    if (session) touch_session(paths.activity, session->id, now);
    if (!write_request_files(req, session, paths)) {
        print("Status: 503\r\nContent-type: text/html\r\n\r\n");
        return 0;
    }
    print("Content-type: text/html\r\n\r\n");
    std::vector<std::string> argv = {paths.pagefill, req.path};
    for (std::string& field : page_fields(req.query, session ? std::optional(session->id) : std::nullopt))
        argv.push_back(std::move(field));
    run_program(argv);
    return 0;
}

int glue_main(int argc, char** argv) {
    auto env = [](const char* key) {
        const char* value = std::getenv(key);
        return std::string(value != nullptr ? value : "");
    };
    request req;
    req.path = argc > 1 ? argv[1] : env("SCRIPT_FILENAME");
    req.query = env("QUERY_STRING");
    req.remote_address = env("REMOTE_ADDR");
    req.server_address = env("SERVER_ADDR");
    req.server_port = env("SERVER_PORT");
    req.origin = std::getenv("HTTP_ORIGIN");
    req.referer = std::getenv("HTTP_REFERER");
    req.host = std::getenv("HTTP_HOST");
    return handle(req);
}

}  // namespace webglue
