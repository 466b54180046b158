#include "cfgmgrd/handlers/port_checks.h"

#include "common/file_replace.h"
#include "common/text_lines.h"

#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* admin_access_error_marker = "/var/tmp/admin_access_err";

std::string_view word(const char* const* words, int count, int index) {
    return index < count && words[index] != nullptr ? std::string_view(words[index]) : std::string_view();
}

// The key of the first "key=value" line whose value begins with a digit and equals the port:
// 1 with the key, 0 when none, -1 when the file cannot be read.
int find_port_owner(const char* path, std::string_view port, std::string& owner) {
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return -1;
    for (const std::string& line : split_lines(*text)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string_view value = std::string_view(line).substr(eq + 1);
        // The comparison is on text, not on numbers: "080" does not match "80", and a setting with
        // an empty value owns no port.
        if (value.empty() || value[0] < '0' || value[0] > '9' || value != port) continue;
        owner = line.substr(0, eq);
        return 1;
    }
    return 0;
}

// The admin_access_ports key of the service a request names, empty for other services.
std::string admin_port_key(const char* const* words, int count) {
    const std::string_view service = word(words, count, 1);
    // Word 4 completes the key, so "2" gives "dialout-port2".
    if (service == "telnet-dialout") return "dialout-port" + std::string(word(words, count, 4));
    if (service == "http") return "http-port";
    if (service == "telnet") return "telnet-port";
    return "";
}

}  // namespace

int port_used_by_admin_access(std::string_view port, const char* const* words, int count) {
    std::string owner;
    const int found = find_port_owner(admin_access_ports_path, port, owner);
    // The search's 0 (no owner) becomes 1 (free), while -1 passes through as it is.
    if (found <= 0) return found == 0 ? 1 : -1;
    if (word(words, count, 2) == "api-port" && owner == "http-port") return 1;
    // With "http-port=8080" stored, a request for 8080 gets -2 from http and 0 from telnet.
    if (owner == admin_port_key(words, count)) return -2;
    return 0;
}

int port_used_by_send_api(std::string_view port, const char* const* words, int count) {
    std::string owner;
    const int found = find_port_owner(api_conf_path, port, owner);
    if (found <= 0) return found == 0 ? 1 : -1;
    if (word(words, count, 1) == "http" && owner == "api-port") return 1;
    if (owner == word(words, count, 2)) return -2;
    return 0;
}

void mark_admin_access_error() {
    // /var/tmp is shared: a link planted at the marker's name is not followed.
    const int fd = open(admin_access_error_marker, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    futimens(fd, nullptr);
    close(fd);
}
