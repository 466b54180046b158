#include "cfgmgrd/handlers/pptp_static_addresses.h"

#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/ipv4.h"
#include "common/text_lines.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A file's lines; a missing file has none, one that cannot be read gives nothing.
std::optional<std::vector<std::string>> lines_of(const char* path) {
    if (std::optional<std::string> text = read_file_contents(path)) return split_lines(*text);
    if (access(path, F_OK) != 0) return std::vector<std::string>();
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

std::optional<int> keep_pptp_static_addresses_within(std::string_view address, std::string_view mask) {
    const std::optional<std::vector<std::string>> secrets = lines_of(pptp_secrets_path);
    const std::optional<std::vector<std::string>> addresses = lines_of(pptp_static_ip_path);
    if (!secrets || !addresses) return std::nullopt;
    const std::string network = network_address(address, mask);
    std::vector<std::string> kept_secrets, kept_addresses;
    std::size_t next_address = 0;
    int dropped = 0;
    for (const std::string& line : *secrets) {
        const std::vector<std::string> fields = split_fields(line, " \t");
        // Only a user's line with a static address has a line of its own in the address file;
        // other users, comments and blank lines stay as they are.
        if (fields.size() != 4 || fields[3] == "*") {
            kept_secrets.push_back(line);
            continue;
        }
        // The user's address is the first word of the next address line (its own field when
        // the address file has no line left).
        const std::string* static_line = next_address < addresses->size() ? &(*addresses)[next_address++] : nullptr;
        std::string static_address = fields[3];
        if (static_line) {
            const std::vector<std::string> static_words = split_fields(*static_line, " \t");
            static_address = static_words.empty() ? std::string() : static_words[0];
        }
        if (network_address(static_address, mask) != network) {
            ++dropped;
            continue;
        }
        kept_secrets.push_back(line);
        if (static_line) kept_addresses.push_back(*static_line);
    }
    for (; next_address < addresses->size(); ++next_address) kept_addresses.push_back((*addresses)[next_address]);
    if (dropped == 0) return 0;
    if (!replace_file_contents(pptp_secrets_path, joined(kept_secrets)) ||
        !replace_file_contents(pptp_static_ip_path, joined(kept_addresses)))
        return std::nullopt;
    return dropped;
}
