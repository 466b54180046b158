#include "cfgmgrd/handlers/ipsec_store.h"

#include "cfgmgrd/journal.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/ipsec_sections.h"
#include "common/text_lines.h"

#include <cstdio>
#include <sys/stat.h>
#include <optional>
#include <vector>

namespace ipsec {

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The row format has no escaping: a local_gw of "a:b" would add a field, and
// edit_connection_record refuses the whole table once one row does not split into 10. A line break
// would likewise cut the row in two.
bool field_safe(std::string_view text) {
    return text.find_first_of(":\r\n") == std::string_view::npos;
}

// The order here fixes the field numbers used elsewhere: 0 name, 1 status, 2 keying, 3 netbios, 4
// local_gw, 5 local_subnet, 6 remote, 7 remote_subnet, 8 failover, 9 nexthop. Moving one means
// changing the edit switch and the lookups of fields 4 to 7 as well.
std::string row_text(const connection_record& r) {
    return r.name + ":" + r.status + ":" + r.keying + ":" + r.netbios + ":" + r.local_gw + ":" +
           r.local_subnet + ":" + r.remote + ":" + r.remote_subnet + ":" + r.failover + ":" +
           r.nexthop;
}

struct algorithm {
    std::string_view name;
    int bytes;
};
// A length of 0 marks a known algorithm that takes no key, which callers must tell apart from the
// -1 of an unknown name.
constexpr algorithm encryptions[] = {{"NULL", 0},     {"DES", 8},      {"3DES", 24},
                                     {"AES-128", 16}, {"AES-192", 24}, {"AES-256", 32}};
constexpr algorithm authentications[] = {{"MD5-96", 16}, {"SHA1-96", 20}, {"NONE", 0}};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for empty text too, so callers check the length themselves. The plain ASCII ranges reject
// bytes above 127 whatever the locale.
bool all_of(std::string_view text, std::string_view extra) {
    for (char c : text)
        if (!is_letter(c) && !is_digit(c) && extra.find(c) == std::string_view::npos) return false;
    return true;
}

// The secret of a PSK line that matches the identities, or nothing.
std::optional<std::string> psk_line_secret(std::string_view line, const psk_record& ids) {
    // The length test guarantees at least one character after id1, so the substr below, which
    // skips that separator, stays in range.
    if (ids.id1.empty() || !line.starts_with(ids.id1) || line.size() <= ids.id1.size())
        return std::nullopt;
    std::string_view rest = line.substr(ids.id1.size() + 1);
    // With "NULL" the second identity is skipped up to the first colon, which works because
    // edit_ipsec_secret refuses a colon in the id2 it writes.
    if (ids.id2 == "NULL") {
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon);
    } else {
        if (!rest.starts_with(ids.id2)) return std::nullopt;
        rest.remove_prefix(ids.id2.size());
    }
    // The second identity must end right here: id2 "peer" does not match a line for "peer2",
    // because "2: PSK" is left over. For the line: left right: PSK "abc" what remains after this
    // prefix is the quoted part, and the result is abc.
    if (!rest.starts_with(": PSK")) return std::nullopt;
    rest.remove_prefix(5);
    // A PSK line without a quoted secret still counts as a match, with an empty secret, so it can
    // be found and deleted. No match is the empty optional instead.
    if (!rest.starts_with(" \"")) return std::string();
    rest.remove_prefix(2);
    if (rest.ends_with('"')) rest.remove_suffix(1);
    return std::string(rest);
}

}  // namespace

int edit_connection_record(const std::string& path, const connection_record& record, char op) {
    std::optional<std::vector<std::string>> lines = read_lines(path);
    if (!lines) return 0;
    // Counting comes before the field checks and the 10-field test, so it needs only a path and
    // also counts malformed rows.
    if (op == 'c') return static_cast<int>(lines->size());
    for (std::string_view text : {std::string_view(record.name), std::string_view(record.local_gw),
                                  std::string_view(record.local_subnet),
                                  std::string_view(record.remote),
                                  std::string_view(record.remote_subnet),
                                  std::string_view(record.nexthop)})
        if (!field_safe(text)) return 0;
    std::vector<std::string> kept;
    bool found = false;
    for (const std::string& line : *lines) {
        // Rows are checked as the loop goes, before anything is written, so one malformed row
        // anywhere blocks the edit of every connection.
        std::vector<std::string> fields = split_at(line, ':');
        if (fields.size() != 10) return 0;
        // Only the first row with the name is edited; a later duplicate is copied as it stands.
        if (!found && fields[0] == record.name) {
            found = true;
            switch (op) {
                case 'a': break;
                // Skips the push_back below, which is what drops the row.
                case 'r': continue;
                case 's': fields[1] = record.status; break;
                case 't': fields[2] = record.keying; break;
                case 'b': fields[3] = record.netbios; break;
                case 'f': fields[8] = record.failover; break;
                case 'l': fields[9] = record.nexthop; break;
                default: return 0;
            }
        }
        std::string row = fields[0];
        for (std::size_t i = 1; i < fields.size(); ++i) row += ":" + fields[i];
        kept.push_back(row);
    }
    if (!found) {
        // Adding is the one operation that may miss; a setter, a removal or an unknown letter
        // without a matching row ends here with the file unwritten.
        if (op != 'a') return 0;
        kept.push_back(row_text(record));
    }
    return replace_file_contents(path, joined(kept)) ? 1 : 0;
}

// The record is both input and output: op 1 fills in its secret, and a failed search in op 1 or 3
// overwrites the secret with "ERROR".
int edit_ipsec_secret(const std::string& path, int op, int kind, psk_record& record, int count) {
    if ((kind == 1 && count != 3) || (kind == 2 && count != 1) || (kind != 1 && kind != 2))
        return 0;
    // These characters would break the line when it is read back: a space or colon blurs where an
    // identity ends, a quote closes the secret early and a line break splits the entry.
    if (op == 2 && (record.id1.find_first_of(" \r\n") != std::string::npos ||
                    (kind == 1 && (record.id2.find_first_of(" :\r\n") != std::string::npos ||
                                   record.secret.find_first_of("\"\r\n") != std::string::npos))))
        return 0;
    std::optional<std::vector<std::string>> lines = read_lines(path);
    if (!lines) return 0;
    // The line count stands for "no match", as no valid index reaches it; the loop stops at the
    // first match.
    std::size_t match = lines->size();
    for (std::size_t i = 0; i < lines->size() && match == lines->size(); ++i) {
        if (kind == 1) {
            if (std::optional<std::string> secret = psk_line_secret((*lines)[i], record)) {
                match = i;
                if (op == 1) record.secret = *secret;
            }
        } else if ((*lines)[i].starts_with(record.id1)) {
            match = i;
        }
    }
    bool found = match != lines->size();
    if (op == 1 || op == 3) {
        if (!found) {
            record.secret = "ERROR";
            return 0;
        }
        if (op == 1) return 1;
        lines->erase(lines->begin() + static_cast<std::ptrdiff_t>(match));
    } else if (op == 2) {
        if (kind == 2) {
            // The line is already there, so the call succeeds without rewriting the file.
            if (found) return 1;
            lines->push_back(record.id1);
        } else {
            std::string line = record.id1 + " " + record.id2 + ": PSK \"" + record.secret + "\"";
            if (found) (*lines)[match] = line;
            else lines->push_back(line);
        }
    } else {
        return 0;
    }
    if (!replace_file_contents(path, joined(*lines))) return 0;
    chmod(path.c_str(), 0600);  // the keys stay private even in a file first shipped readable
    return 1;
}

// A missing section is not an error: the file is written back with the same lines and the result
// is 1. The header must equal the whole line, so "conn a" leaves "conn ab" alone. Lines starting
// with a tab belong to the section, and only the first section of that name goes.
int remove_conn_section(const std::string& path, std::string_view name) {
    std::optional<std::vector<std::string>> lines = read_lines(path);
    if (!lines) return 0;
    std::string header = std::string("conn ").append(name);
    std::vector<std::string> kept;
    bool removed = false;
    for (std::size_t i = 0; i < lines->size(); ++i) {
        if (removed || (*lines)[i] != header) {
            kept.push_back((*lines)[i]);
            continue;
        }
        removed = true;
        while (i + 1 < lines->size() && (*lines)[i + 1].starts_with('\t')) ++i;
        if (i + 1 < lines->size() && (*lines)[i + 1].empty()) ++i;
    }
    return replace_file_contents(path, joined(kept)) ? 1 : 0;
}

// Yields the id1 and id2 that the connection's PSK line starts with, so the section and the table
// row must still exist. A leftid without a rightid still returns true.
bool connection_identities(std::string_view name, psk_record& ids) {
    std::string leftid;
    if (ipsec_conf_get(conf_path, ipsec_conn_section, name, "leftid", leftid) == 1) {
        ids.id1 = leftid;
        ids.id2.clear();
        ipsec_conf_get(conf_path, ipsec_conn_section, name, "rightid", ids.id2);
        return true;
    }
    std::string gw, remote;
    if (ipsec_connection_field(connections_path, name, 4, gw) != 1) return false;
    ipsec_connection_field(connections_path, name, 6, remote);
    // The gateway in field 4 is turned into its zone, because that is the id1 used in the secrets
    // file for connections without a leftid.
    if (interface_mapping_key(gw, ids.id1) != 1) return false;
    ids.id2 = remote;
    return true;
}

// The secrets go first because their identities come from the section and the row removed at the
// end. Results of the secret edits are ignored, so a connection without a PSK line can still be
// deleted.
int delete_ipsec_connection(std::string_view name) {
    psk_record ids;
    std::string leftid;
    if (ipsec_conf_get(conf_path, ipsec_conn_section, name, "leftid", leftid) == 1) {
        connection_identities(name, ids);
        edit_ipsec_secret(secrets_path, 3, 1, ids, 3);
    } else if (connection_identities(name, ids)) {
        psk_record read = ids;
        edit_ipsec_secret(secrets_path, 1, 1, read, 3);
        edit_ipsec_secret(secrets_path, 3, 1, ids, 3);
        std::string gw;
        ipsec_connection_field(connections_path, name, 4, gw);
        // The run copy is searched with the value looked up for the gateway in the run interface
        // file, not with the zone, and "NULL" accepts whatever second identity the line has.
        psk_record run_ids{lookup_network_field(run_interface_path, gw, 'i'), "NULL", ""};
        if (run_ids.id1 != reply_error) edit_ipsec_secret(run_secrets_path, 3, 1, run_ids, 3);
    }
    std::string first;
    // A value beginning with '#' read from the section is also the start of a bare line in the
    // secrets files; kind 2 deletes that line from both.
    if (ipsec_conf_get(conf_path, ipsec_conn_section, name, "", first) == 1 &&
        first.starts_with('#')) {
        psk_record marker{first, "", ""};
        edit_ipsec_secret(secrets_path, 3, 2, marker, 1);
        edit_ipsec_secret(run_secrets_path, 3, 2, marker, 1);
    }
    // From here each failure ends the deletion. A section that is already gone passes, but a row
    // that is already gone gives 0.
    if (remove_conn_section(conf_path, name) != 1) return 0;
    if (remove_conn_section(run_conf_path, name) != 1) return 0;
    connection_record row;
    row.name = name;
    if (edit_connection_record(connections_path, row, 'r') != 1) return 0;
    return edit_connection_record(run_connections_path, row, 'r');
}

// Compares text exactly, so two spellings of the same subnet count as different. A table that
// cannot be read gives 'n'.
char connection_attributes_exist(std::string_view local_gw, std::string_view local_subnet,
                                 std::string_view remote, std::string_view remote_subnet) {
    std::optional<std::vector<std::string>> lines = read_lines(connections_path);
    if (!lines) return 'n';
    for (const std::string& line : *lines) {
        std::vector<std::string> f = split_at(line, ':');
        if (f.size() >= 8 && f[4] == local_gw && f[5] == local_subnet && f[6] == remote &&
            f[7] == remote_subnet)
            return 'y';
    }
    return 'n';
}

// The pair is ordered: the same identities with left and right swapped are not a clash.
// Connections lacking either identity are passed over, and an unreadable table leaves everything
// free.
int ids_not_taken(std::string_view leftid, std::string_view rightid) {
    std::optional<std::vector<std::string>> lines = read_lines(connections_path);
    if (!lines) return 1;
    for (const std::string& line : *lines) {
        std::string name = split_at(line, ':')[0];
        std::string left, right;
        if (ipsec_conf_get(conf_path, ipsec_conn_section, name, "leftid", left) == 1 &&
            ipsec_conf_get(conf_path, ipsec_conn_section, name, "rightid", right) == 1 &&
            left == leftid && right == rightid)
            return 0;
    }
    return 1;
}

int interface_mapping_key(std::string_view text, std::string& zone) {
    std::optional<std::vector<std::string>> lines = read_lines(interface_mapping_path);
    // Empty text is refused because it would be found in every line and return the first zone.
    if (!lines || text.empty()) return 0;
    for (const std::string& line : *lines) {
        // A substring search over the whole line: "eth0" finds "lan=eth0" and gives "lan". A line
        // without '=' is returned whole.
        if (line.find(text) == std::string::npos) continue;
        zone = line.substr(0, line.find('='));
        return 1;
    }
    return 0;
}

std::string encode_hex_key(std::string_view key) {
    std::string out = "0x";
    char pair[3];
    // Reading the bytes as unsigned keeps those above 127 at two digits, which is all that pair
    // has room for beside the terminator. "Az" becomes "0x417a".
    for (unsigned char c : key) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

int match_one_of_two(std::string_view word, std::string_view first, std::string_view second) {
    if (word == first) return 1;
    if (word == second) return 2;
    return 0;
}

// The allowed characters exclude the colon, spaces and line breaks, so an accepted name fits both
// a table field and a section header.
int valid_conn_name(std::string_view name) {
    return !name.empty() && name.size() <= 15 && is_letter(name[0]) && all_of(name, "-_");
}

int valid_ipsec_id(std::string_view id) {
    return !id.empty() && id.size() <= 100 && all_of(id, "-_.");
}

// Checks only length and characters, not the dots or labels: "a.bc" passes, and so does "abcd".
int valid_fqdn(std::string_view name) {
    return name.size() >= 4 && name.size() <= 100 && all_of(name, "-.");
}

int valid_psk(std::string_view secret) {
    if (secret.empty() || secret.size() > 100) return 0;
    for (char c : secret)
        if (c <= ' ' || c > '~' || c == '"') return 0;
    return 1;
}

int encryption_key_length(std::string_view name) {
    for (const algorithm& a : encryptions)
        if (a.name == name) return a.bytes;
    return -1;
}

int authentication_key_length(std::string_view name) {
    for (const algorithm& a : authentications)
        if (a.name == name) return a.bytes;
    return -1;
}

namespace {

constexpr const char* common_keys[] = {"compress", "net_bios", "status", "failover",
                                       "leftnexthop"};
constexpr const char* ike_keys[] = {"uid_l",   "uid_r",   "auth_method", "psk_secret", "pfs",
                                    "keylife", "ikelife", "keyingtries", "encrypt_algo"};
constexpr const char* manual_keys[] = {"encrypt_auth_algos", "spi", "esp_enckey", "esp_authkey"};

// Taking the words by value keeps the strings alive while their c_str pointers are in use.
void forget(std::vector<std::string> words) {
    std::vector<const char*> pointers;
    for (const std::string& w : words) pointers.push_back(w.c_str());
    rewrite_running_config(static_cast<int>(pointers.size()), pointers, pointers,
                           journal_mode_delete);
}

}  // namespace

// Must run while the section is still in the section file: its "spi" entry decides between the
// manual and the IKE key lists, and without it the IKE list is used.
void forget_connection_journal(std::string_view name) {
    std::string n(name);
    // Both forms of the remote are deleted, without looking up which one the connection used.
    for (const char* remote : {"remote_ip", "remote_fqdn"})
        forget({"del", "ipsec", "conn", "local_gw", "subnet_l", remote, "subnet_r", n});
    for (const char* key : common_keys) forget({"del", "ipsec", "conn", key, n});
    std::string spi;
    bool manual = ipsec_conf_get(conf_path, ipsec_conn_section, name, "spi", spi) == 1;
    if (manual)
        for (const char* key : manual_keys) forget({"del", "ipsec", "conn", "manual", key, n});
    else
        for (const char* key : ike_keys) forget({"del", "ipsec", "conn", "ike", key, n});
}

void journal_connection_status(std::string_view name, std::string_view value) {
    if (current_journal_mode() == journal_mode_none) return;
    // The views need not end in a null character, so they are copied into strings before c_str is
    // taken.
    std::string n(name), v(value);
    const char* words[] = {"set", "ipsec", "conn", "status", n.c_str(), v.c_str()};
    rewrite_running_config(5, words, words, current_journal_mode());
}

}  // namespace ipsec
