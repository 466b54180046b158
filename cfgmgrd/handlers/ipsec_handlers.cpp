// IPsec command handlers. A connection command is "<verb> ipsec conn <sub-key words> <name>
// <values>"; each handler reads its operands at fixed positions and answers "SUCCESS",
// "ERROR", "ERROR:" and a message, or the value asked for. Writes go to the /var/config file
// first and, when that succeeded, to its run copy. A refused value marked below as dropping
// removes the whole connection and its journal lines.
#include "cfgmgrd/handlers/ipsec_handlers.h"

#include "cfgmgrd/handlers/ipsec_store.h"
#include "cfgmgrd/network/firewall_builders.h"
#include "common/config_file.h"
#include "common/ipsec_sections.h"
#include "common/ipv4.h"
#include "common/runner.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace ipsec {

// Links the separate commands that build one connection. ipsec_conn_handler sets it to 1 at its
// start and to 0 when it refuses the connection; the setters of the values that follow test it and
// answer ERROR while it is 0, so they do not write values for a refused connection.
int ipsec_conn_ok = 1;

namespace {

constexpr const char* update_marker_path = "/var/run/ipsec_update";
constexpr const char* error = "ERROR";
constexpr const char* success = "SUCCESS";

// One buffer serves all handlers, so an answer is valid only until the next handler answers.
std::string reply;
std::string kept_netbios;  // field 3 of the connection before its last edit

// Takes the text by value, so it is a complete string of its own before the old reply is replaced.
const char* answer(std::string text) {
    reply = std::move(text);
    return reply.c_str();
}

// The views point into the caller's words without copying them, so they must not be kept beyond
// the request.
std::vector<std::string_view> words_of(const char* const* words, int count) {
    return std::vector<std::string_view>(words, words + count);
}

bool is_get(std::string_view verb) { return verb == "get"; }
// Setters treat "edit" like "set", so the values sent after an edited connection pass through the
// same code.
bool is_set(std::string_view verb) { return verb == "set" || verb == "edit"; }

// Reads one field of the connection's row: 0 name, 1 status, 2 keying, 3 NetBIOS, 4 local gateway,
// 5 local subnet, 6 remote, 7 remote subnet, 8 fail-over, 9 next hop. An unknown connection gives
// empty text unless the caller passes found, which is 1 on success.
std::string field(std::string_view name, int n, int* found = nullptr) {
    std::string value;
    int result = ipsec_connection_field(connections_path, name, n, value);
    if (found) *found = result;
    return value;
}

// Reads the configuration file, not its run copy; 1 means that the key was found.
int section_get(std::string_view name, std::string_view key, std::string& value) {
    return ipsec_conf_get(conf_path, ipsec_conn_section, name, key, value);
}

// Writes a section key in the configuration file and then its run copy.
bool section_set(std::string_view name, std::string_view key, std::string_view value,
                 int mode = ipsec_conn_section) {
    if (ipsec_conf_set(conf_path, mode, name, key, value) != 1) return false;
    // The result of the run copy is not reported; the answer depends on the configuration file
    // alone.
    ipsec_conf_set(run_conf_path, mode, name, key, value);
    return true;
}

// The op letter selects the change: 'a' adds the row, 's' sets the status, 't' the keying, 'l' the
// next hop, 'b' NetBIOS and 'f' fail-over.
bool row_edit(const connection_record& record, char op) {
    if (edit_connection_record(connections_path, record, op) != 1) return false;
    edit_connection_record(run_connections_path, record, op);
    return true;
}

// Setters use this when a value makes the connection unusable. The journal lines go as well, so
// that none is left naming a connection that is gone. The answer is the error text even when the
// deletion worked.
const char* drop(std::string_view name, const char* text = error) {
    forget_connection_journal(name);
    delete_ipsec_connection(name);
    return answer(text);
}

// Running means that the status file has the line IPSEC, which ipsec_status_handler adds and
// deletes; no process is looked at.
bool ipsec_running() { return line_present(process_status_path, "IPSEC") == 1; }

void run_tunnel_script(const char* script, std::string_view name, const std::string& keying,
                       const std::string& netbios) {
    run_options quiet;
    quiet.discard_output = true;
    run_command({script, std::string(name), keying, netbios}, quiet);
}

// Parses a whole decimal number.
bool whole_number(std::string_view text, long& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be reached, so "300s" fails although it begins with a number. Spaces and a
    // leading '+' fail too, and a number too large for long is reported through ec.
    return ec == std::errc() && end == text.data() + text.size();
}

// A get of a yes/no key: "checked" when it begins with 'y', "ERROR" when missing.
const char* yes_no_get(std::string_view name, std::string_view key) {
    std::string value;
    if (section_get(name, key, value) != 1) return answer(error);
    return answer(value.starts_with('y') ? "checked" : "");
}

// A setter of a row switch (NetBIOS, fail-over): field := first letter of enable/disable.
const char* switch_handler(const char* const* words, int count, int n, char op) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count == 5 && is_get(w[0])) return answer(field(w[4], n));
    if (count != 6 || !is_set(w[0]) || !ipsec_conn_ok) return answer(error);
    if (w[5] != "enable" && w[5] != "disable") return answer(error);
    connection_record record;
    record.name = w[4];
    // The letter is 'e' or 'd' after the check above. Both fields receive it, and op says which of
    // the two is meant.
    record.netbios = record.failover = w[5][0];
    return answer(row_edit(record, op) ? success : error);
}

// A number key of the IKE settings: get answers the value; set stores a number in the range
// or drops the connection.
const char* number_handler(const char* const* words, int count, std::string_view key, long low,
                           long high) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count == 6 && is_get(w[0])) {
        std::string value;
        if (section_get(w[5], key, value) != 1) return answer(error);
        // Undoes the translation made by the set below, so a caller that stored 0 reads 0 again.
        return answer(value == "%forever" ? "0" : value);
    }
    if (count != 7 || !is_set(w[0]) || !ipsec_conn_ok) return answer(error);
    long value = 0;
    // Both limits are allowed. For keylife 300 is stored, while 299 or "300s" removes the
    // connection.
    if (!whole_number(w[6], value) || value < low || value > high) return drop(w[5]);
    // Zero tries is stored as "%forever"; other numbers are stored as they were typed.
    std::string text = key == "keyingtries" && value == 0 ? "%forever" : std::string(w[6]);
    return answer(section_set(w[5], key, text) ? success : error);
}

// The encryption name that begins the text, or an empty view.
std::string_view leading_encryption(std::string_view esp) {
    std::string_view best;
    for (std::string_view name : {"NULL", "DES", "3DES", "AES-128", "AES-192", "AES-256"})
        if (esp.starts_with(name) && name.size() > best.size()) best = name;
    return best;
}

// A manual key setter and getter for espenckey or espauthkey.
const char* manual_key_handler(const char* const* words, int count, std::string_view key,
                               bool encryption) {
    std::vector<std::string_view> w = words_of(words, count);
    // A stored key is never handed back.
    if (count == 6 && is_get(w[0])) return answer("");
    if (count != 7 || !is_set(w[0]) || !ipsec_conn_ok) return answer(error);
    std::string esp;
    if (section_get(w[5], "esp", esp) != 1) return answer(error);
    std::string_view enc = leading_encryption(esp);
    int length = 0;
    if (encryption) {
        length = encryption_key_length(enc);
    } else if (esp.size() > enc.size() + 1) {
        std::string_view rest = std::string_view(esp).substr(enc.size() + 1);
        for (std::string_view name : {"MD5-96", "SHA1-96", "NONE"})
            if (rest.starts_with(name)) length = authentication_key_length(name);
    }
    if (static_cast<long>(w[6].size()) != length) return drop(w[5]);
    return answer(section_set(w[5], key, encode_hex_key(w[6])) ? success : error);
}

// Writes a PSK or marker line into both secrets files; false when the first write failed.
bool secret_write(psk_record record, int kind, int count) {
    // Copied before the first edit, so the run file is written from the same input whatever that
    // edit does to the record.
    psk_record copy = record;
    if (edit_ipsec_secret(secrets_path, 2, kind, record, count) != 1) return false;
    edit_ipsec_secret(run_secrets_path, 2, kind, copy, count);
    return true;
}

}  // namespace

const char* ipsec_status_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count == 3 && is_get(w[0])) return answer(ipsec_running() ? "checked" : "");
    if (count != 4 || !is_set(w[0]) || (w[3] != "enable" && w[3] != "disable"))
        return answer(error);
    bool enable = w[3] == "enable";
    run_options quiet;
    quiet.discard_output = true;
    if (!enable) {
        ipsec_firewall_rules('D');
        if (delete_matching_lines(process_status_path, "IPSEC") != 1) return answer(error);
        run_command({"/sbin/ipsec_stop"}, quiet);
    } else {
        if (add_line_if_absent(process_status_path, "IPSEC") != 1) return answer(error);
        ipsec_firewall_rules('A');
        run_command({"/sbin/ipsec_start"}, quiet);
    }
    return answer(success);
}

const char* ipsec_debug_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count < 3) return answer(error);
    // Gives 1 for the first word, 2 for the second and 0 for neither; the other handlers rely on
    // the same numbers.
    int which = match_one_of_two(w[2], "debug_ike", "debug_ipsec");
    if (which == 0) return answer(error);
    const char* key = which == 1 ? "plutodebug" : "klipsdebug";
    if (count == 4 && is_get(w[0])) {
        std::string value;
        // The debug keys belong to the whole file and not to a connection, so the section name is
        // empty.
        if (ipsec_conf_get(conf_path, ipsec_whole_file, "", key, value) != 1) return answer(error);
        return answer(value == "all" ? "checked" : "");
    }
    if (count != 5 || !is_set(w[0]) || (w[4] != "enable" && w[4] != "disable"))
        return answer(error);
    const char* value = w[4] == "enable" ? "all" : "none";
    if (ipsec_conf_set(conf_path, ipsec_whole_file, "", key, value) != 1) return answer(error);
    ipsec_conf_set(run_conf_path, ipsec_whole_file, "", key, value);
    return answer(success);
}

// Switches one connection. The row is changed first, and a failure there leaves the tunnel alone.
// While the service is not running only the row changes.
const char* ipsec_conn_status_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count == 5 && is_get(w[0])) {
        int found = 0;
        std::string value = field(w[4], 1, &found);
        // Here found separates an unknown connection, answered with ERROR, from a known one whose
        // status is empty.
        return answer(found == 1 ? value : error);
    }
    if (count != 6 || !is_set(w[0]) || (w[5] != "enable" && w[5] != "disable"))
        return answer(error);
    connection_record record;
    record.name = w[4];
    record.status = w[5][0];
    if (!row_edit(record, 's')) return answer(error);
    if (ipsec_running())
        run_tunnel_script(w[5] == "enable" ? "/sbin/ipsec_start" : "/sbin/ipsec_stop", w[4],
                          field(w[4], 2), field(w[4], 3));
    return answer(success);
}

// The section itself shows the keying: an spi key means manual and an authby key means ike. The
// spi is looked for first, so a section that has both counts as manual.
const char* ipsec_keying_get(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count != 5 || !is_get(w[0])) return answer(error);
    std::string value;
    if (section_get(w[4], "spi", value) == 1) return answer("manual");
    if (section_get(w[4], "authby", value) == 1) return answer("ike");
    return answer(error);
}

const char* ipsec_conn_delete_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count != 4 || w[0] != "del") return answer(error);
    int found = 0;
    std::string status = field(w[3], 1, &found);
    if (found != 1) return answer(error);
    // Only an enabled connection has its tunnel stopped. This must come before the deletion, since
    // the script takes the keying and NetBIOS fields from the row.
    if (status == "checked")
        run_tunnel_script("/sbin/ipsec_stop", w[3], field(w[3], 2), field(w[3], 3));
    forget_connection_journal(w[3]);
    return answer(delete_ipsec_connection(w[3]) == 1 ? success : error);
}

// Words 7 to 11 are the name, local gateway, local subnet, remote and remote subnet. An edit
// removes the old connection and then goes through the same checks and writes as a new one. The
// other values, such as keys and identities, arrive afterwards as commands of their own.
const char* ipsec_conn_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    ipsec_conn_ok = 1;
    if (count < 1 || (w[0] != "set" && w[0] != "edit")) return answer(error);
    // A new connection starts disabled, and so does an edited one unless it was enabled before.
    char status = 'd';
    if (w[0] == "edit") {
        if (count < 8) return answer(error);
        int found = 0;
        std::string old_status = field(w[7], 1, &found);
        if (found != 1) return answer(error);
        // Has to be read before the row is deleted; ipsec_conn_update_handler needs it to stop the
        // old tunnel.
        kept_netbios = field(w[7], 3);
        if (old_status == "checked") {
            status = 'e';
            // Opening the stream creates the empty marker file, by which ipsec_conn_update_handler
            // later knows that an enabled connection was edited.
            std::ofstream{update_marker_path};
        }
        // Without this removal the check for an existing name below would refuse every edit, as
        // the old row carries the same name.
        forget_connection_journal(w[7]);
        delete_ipsec_connection(w[7]);
    }
    // Besides answering, it clears ipsec_conn_ok, so the value commands that follow for this
    // connection are refused too.
    auto refuse = [](const char* text = error) {
        ipsec_conn_ok = 0;
        return answer(text);
    };
    if (count != 12) return refuse();
    int remote_kind = match_one_of_two(w[5], "remote_ip", "remote_fqdn");
    if (remote_kind == 0 || !valid_conn_name(w[7])) return refuse();
    // Field 0 of a row is its name, so equality means that the row exists.
    if (field(w[7], 0) == w[7])
        return refuse("ERROR:Connection by this name already exists");
    // The local subnet must differ from the remote subnet and, for a remote given as an address
    // object, from that object too. A remote host name is checked for its form instead.
    if (w[9] == w[11]) return refuse();
    if (remote_kind == 1 && w[9] == w[10]) return refuse();
    if (remote_kind == 2 && !valid_fqdn(w[10])) return refuse();
    if (connection_attributes_exist(w[8], w[9], w[10], w[11]) == 'y')
        return refuse("ERROR:Connection with the given attributes already exists");
    connection_record record;
    record.name = w[7];
    record.status = status;
    record.local_gw = w[8];
    record.local_subnet = w[9];
    record.remote = w[10];
    record.remote_subnet = w[11];
    if (!row_edit(record, 'a')) return refuse();

    // An address looked up from a missing object is not written: the add then fails.
    auto looked_up_set = [&](std::string_view key, const std::string& value, int mode) {
        return value != reply_error && section_set(w[7], key, value, mode);
    };
    // The results are joined with &=, which does not stop early: a key that fails does not keep
    // the later ones from being written, and the answer is settled once at the end.
    bool written = true;
    // Single addresses, such as gateways and hosts, are looked up with 'i' and subnets with 'b'.
    std::string left = lookup_network_field(interface_path, w[8], 'i');
    // The first key is written in the add mode and the later ones in the plain section mode, so
    // "left" has to stay in front.
    written &= looked_up_set("left", left, ipsec_conn_section_add);
    written &= looked_up_set("leftsubnet", lookup_network_field(networks_path, w[9], 'b'),
                             ipsec_conn_section);
    if (remote_kind == 2) {
        // The host name with '#' before it is stored under an empty key. ipsec_remote_get reads it
        // back to tell a host name from an address, and the secrets file gets the same marker.
        std::string marker = "#" + std::string(w[10]);
        written &= section_set(w[7], "", marker);
        if (!secret_write({marker, "", ""}, 2, 1)) return refuse();
        written &= section_set(w[7], "right", w[10]);
    } else {
        // "Any" stands for every peer and names no object, so it is translated without a lookup.
        std::string right = w[10] == "Any" ? std::string("%any")
                                           : lookup_network_field(networks_path, w[10], 'i');
        written &= looked_up_set("right", right, ipsec_conn_section);
        std::string zone, gateway;
        // The next hop is the gateway stored for the zone of the local interface. A missing zone
        // or an empty gateway leaves the key out and is not an error.
        if (interface_mapping_key(w[8], zone) == 1 &&
            get_config_value(def_gateway_path, zone, gateway) == 1 && !gateway.empty())
            written &= section_set(w[7], "leftnexthop", gateway);
    }
    // The word "none" leaves rightsubnet out of the section, but it stays in the row, where
    // ipsec_netbios_handler looks for it.
    if (w[11] != "none")
        written &= looked_up_set("rightsubnet", lookup_network_field(networks_path, w[11], 'b'),
                                 ipsec_conn_section);
    return written ? answer(success) : refuse();
}

const char* ipsec_local_gw_get(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count != 5 || !is_get(w[0])) return answer(error);
    return answer(field(w[4], 4));
}

const char* ipsec_subnet_get(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count != 5 || !is_get(w[0])) return answer(error);
    int which = match_one_of_two(w[3], "subnet_l", "subnet_r");
    if (which == 0) return answer(error);
    // Subnets are answered from the row, so the caller gets the object names given at creation and
    // not the looked-up addresses.
    return answer(field(w[4], which == 1 ? 5 : 7));
}

const char* ipsec_leftnexthop_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count == 5 && is_get(w[0])) return answer(field(w[4], 9));
    if (count != 6 || !is_set(w[0]) || !ipsec_conn_ok) return answer(error);
    // A bad address is refused without removing the connection. The next hop goes into field 9 of
    // the row, not into the section.
    if (valid_host_ip(w[5]) != 1) return answer(error);
    connection_record record;
    record.name = w[4];
    record.nexthop = w[5];
    return answer(row_edit(record, 'l') ? success : error);
}

const char* ipsec_remote_get(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count != 5 || !is_get(w[0])) return answer(error);
    int which = match_one_of_two(w[3], "remote_ip", "remote_fqdn");
    if (which == 0) return answer(error);
    std::string first;
    // The first character decides: a '#' line written by ipsec_conn_handler means a host name. The
    // get for the other kind then answers empty text, so at most one of the two has a value.
    bool marked = section_get(w[4], "", first) == 1 && first.starts_with('#');
    if (which == 2) return answer(marked ? first.substr(1) : "");
    return answer(marked ? "" : field(w[4], 6));
}

const char* ipsec_compress_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count == 5 && is_get(w[0])) return yes_no_get(w[4], "compress");
    if (count != 6 || !is_set(w[0]) || !ipsec_conn_ok) return answer(error);
    if (w[5] != "enable" && w[5] != "disable") return answer(error);
    if (!section_set(w[4], "compress", w[5] == "enable" ? "yes" : "no")) return answer(error);
    // The row gives the status as "checked" or something else, while the journal function is
    // handed the command words enable and disable.
    journal_connection_status(w[4], field(w[4], 1) == "checked" ? "enable" : "disable");
    return answer(success);
}

// The left identity must be set before the right one, because the right one is checked together
// with it against the other connections.
const char* ipsec_uid_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count < 5) return answer(error);
    int which = match_one_of_two(w[4], "uid_l", "uid_r");
    if (which == 0) return answer(error);
    const char* key = which == 1 ? "leftid" : "rightid";
    if (count == 6 && is_get(w[0])) {
        std::string value;
        section_get(w[5], key, value);
        // Removes the '@' that the set puts before names, so the caller sees what was typed. A
        // missing key answers empty text.
        return answer(value.starts_with('@') ? value.substr(1) : value);
    }
    if (count != 7 || !is_set(w[0]) || !ipsec_conn_ok) return answer(error);
    if (!valid_ipsec_id(w[6])) return drop(w[5]);
    // An address is stored as it is and any other identity gets an '@' in front, so "branch"
    // becomes "@branch".
    std::string identity = valid_host_ip(w[6]) == 1 ? std::string(w[6]) : "@" + std::string(w[6]);
    if (which == 2) {
        std::string leftid;
        // Without a left identity the pair cannot be checked, and the connection is removed just
        // as for a pair already in use.
        if (section_get(w[5], "leftid", leftid) != 1) return drop(w[5]);
        if (ids_not_taken(leftid, identity) != 1)
            return drop(w[5], "ERROR:Connection with these UIDs already exists");
    }
    return answer(section_set(w[5], key, identity) ? success : error);
}

const char* ipsec_uid_present_get(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count != 6 || !is_get(w[0])) return answer(error);
    std::string value;
    return answer(section_get(w[5], "rightid", value) == 1 ? "checked" : "");
}

const char* ipsec_netbios_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    // A connection whose remote subnet is "none" ends here: enabling is refused with a message,
    // and anything else succeeds without a write. Other requests go on to the common switch code.
    if (count == 6 && is_set(w[0]) && ipsec_conn_ok && field(w[4], 7) == "none") {
        if (w[5] == "enable")
            return answer("ERROR:Netbios cannot be enabled when Remote Subnet is 'none'");
        return answer(success);
    }
    return switch_handler(words, count, 3, 'b');
}

const char* ipsec_failover_handler(const char* const* words, int count) {
    return switch_handler(words, count, 8, 'f');
}

const char* ipsec_manual_algos_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count != 8 || !is_set(w[0]) || !ipsec_conn_ok) return answer(error);
    // A negative length marks an unknown algorithm name, which is refused while the connection
    // stays.
    if (encryption_key_length(w[6]) < 0 || authentication_key_length(w[7]) < 0)
        return answer(error);
    // No encryption together with no authentication would protect nothing, so this pair removes
    // the connection.
    if (w[6] == "NULL" && w[7] == "NONE") return drop(w[5]);
    std::string esp(w[6]);
    // Joins the two names as ipsec_algo_get and the key handler expect them: 3DES and MD5-96 give
    // 3DES-MD5-96, while 3DES and NONE give 3DES.
    if (w[7] != "NONE") esp += "-" + std::string(w[7]);
    return answer(section_set(w[5], "esp", esp) ? success : error);
}

const char* ipsec_algo_get(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count != 6 || !is_get(w[0])) return answer(error);
    int which = match_one_of_two(w[4], "algo_enc", "algo_auth");
    std::string esp;
    if (which == 0 || section_get(w[5], "esp", esp) != 1) return answer(error);
    std::string_view enc = leading_encryption(esp);
    if (enc.empty()) return answer(error);
    if (which == 1) return answer(std::string(enc));
    // Nothing after the encryption name means no authentication. In AES-128-SHA1-96 the name has 7
    // characters, so the line below answers from position 8, SHA1-96.
    if (esp.size() <= enc.size()) return answer("NONE");
    return answer(esp.substr(enc.size() + 1));
}

const char* ipsec_spi_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count == 6 && is_get(w[0])) {
        std::string value;
        return answer(section_get(w[5], "spi", value) == 1 ? value : error);
    }
    if (count != 7 || !is_set(w[0]) || !ipsec_conn_ok) return answer(error);
    std::string_view spi = w[6];
    long value = 0;
    bool ok = spi.starts_with("0x") && spi.size() > 2;
    if (ok) {
        // The "0x" is skipped because from_chars does not accept it. The range is 0x100 to 0xfff:
        // 0x1ff is 511 and passes, while 0xff is 255, below 256, and removes the connection.
        auto [end, ec] = std::from_chars(spi.data() + 2, spi.data() + spi.size(), value, 16);
        ok = ec == std::errc() && end == spi.data() + spi.size() && value >= 0x100 &&
             value <= 0xfff;
    }
    if (!ok) return drop(w[5]);
    connection_record record;
    record.name = w[5];
    // Marks the row as manually keyed before the spi is written; ipsec_auth_method_handler marks
    // it 'i' in the same way.
    record.keying = 'm';
    if (!row_edit(record, 't')) return answer(error);
    return answer(section_set(w[5], "spi", spi) ? success : error);
}

const char* ipsec_enckey_handler(const char* const* words, int count) {
    return manual_key_handler(words, count, "espenckey", true);
}

const char* ipsec_authkey_handler(const char* const* words, int count) {
    return manual_key_handler(words, count, "espauthkey", false);
}

const char* ipsec_auth_method_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count == 6 && is_get(w[0])) {
        std::string value;
        if (section_get(w[5], "authby", value) != 1) return answer(error);
        // The file holds the lower-case word and callers use "Secret", which is also the one
        // method that the set accepts.
        return answer(value == "secret" ? "Secret" : value);
    }
    if (count != 7 || !is_set(w[0]) || !ipsec_conn_ok || w[6] != "Secret") return answer(error);
    connection_record record;
    record.name = w[5];
    record.keying = 'i';
    if (!row_edit(record, 't')) return answer(error);
    return answer(section_set(w[5], "authby", "secret") ? success : error);
}

const char* ipsec_psk_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count < 6) return answer(error);
    psk_record ids;
    // The secret is stored under the identities of the connection, so these must exist before a
    // secret can be written.
    bool have_ids = connection_identities(w[5], ids);
    if (count == 6 && is_get(w[0])) {
        // A stored secret is never sent back: the answer only tells whether one exists.
        psk_record probe = ids;
        // Works on a copy and uses operation 1, where secret_write uses 2; a result of 1 means
        // that a secret was found.
        if (!have_ids || edit_ipsec_secret(secrets_path, 1, 1, probe, 3) != 1)
            return answer(error);
        return answer("");
    }
    if (count != 7 || !is_set(w[0]) || !ipsec_conn_ok) return answer(error);
    // A malformed secret or missing identities remove the whole connection instead of leaving it
    // without a secret.
    if (!valid_psk(w[6]) || !have_ids) return drop(w[5]);
    ids.secret = w[6];
    return answer(secret_write(ids, 1, 3) ? success : error);
}

const char* ipsec_pfs_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count == 6 && is_get(w[0])) return yes_no_get(w[5], "pfs");
    if (count != 7 || !is_set(w[0]) || !ipsec_conn_ok) return answer(error);
    if (w[6] != "enable" && w[6] != "disable") return answer(error);
    return answer(section_set(w[5], "pfs", w[6] == "enable" ? "yes" : "no") ? success : error);
}

const char* ipsec_keylife_handler(const char* const* words, int count) {
    return number_handler(words, count, "keylife", 300, 86400);
}

const char* ipsec_ikelife_handler(const char* const* words, int count) {
    return number_handler(words, count, "ikelifetime", 300, 28800);
}

// The lower limit of 0 is a real choice here: number_handler stores it as "%forever".
const char* ipsec_keyingtries_handler(const char* const* words, int count) {
    return number_handler(words, count, "keyingtries", 0, 100);
}

const char* ipsec_ike_algo_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count == 6 && is_get(w[0])) {
        std::string value;
        return answer(section_get(w[5], "esp", value) == 1 ? value : error);
    }
    if (count != 7 || !is_set(w[0]) || !ipsec_conn_ok) return answer(error);
    bool known = false;
    // Only the beginning is compared, so text after the encryption name is accepted and stored
    // with it. NULL is not in this list, although manual keying knows it.
    for (std::string_view name : {"3DES", "DES", "AES-128", "AES-192", "AES-256"})
        known |= w[6].starts_with(name);
    if (!known) return answer(error);
    // The same text goes to esp and ike. The get reads esp, which is written first; when that
    // fails ike is not touched.
    if (!section_set(w[5], "esp", w[6])) return answer(error);
    return answer(section_set(w[5], "ike", w[6]) ? success : error);
}

const char* ipsec_conn_count_get(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count != 5) return answer(error);
    int which = match_one_of_two(w[4], "all", "enabled");
    if (which == 0) return answer(error);
    std::string unused;
    // The total comes from the row editor with the count operation 'c' and an empty record, the
    // enabled ones from field 10 with an empty name.
    int n = which == 1 ? edit_connection_record(connections_path, {}, 'c')
                       : ipsec_connection_field(connections_path, "", 10, unused);
    return answer(std::to_string(n));
}

// Ends an edit by restarting the tunnel with the new values. It acts only when ipsec_conn_handler
// left the marker, that is, when the edited connection was enabled; otherwise it succeeds at once.
const char* ipsec_conn_update_handler(const char* const* words, int count) {
    std::vector<std::string_view> w = words_of(words, count);
    if (count < 5 || !is_set(w[0])) return answer(error);
    std::error_code ignored;
    if (!std::filesystem::exists(update_marker_path, ignored)) return answer(success);
    if (ipsec_running()) {
        int found = 0;
        std::string keying = field(w[4], 2, &found);
        // A connection that no longer exists ends here with the marker still in place.
        if (found != 1) return answer(error);
        // The stop gets the NetBIOS setting from before the edit, which the row no longer holds,
        // and the start gets the present one.
        run_tunnel_script("/sbin/ipsec_stop", w[4], keying, kept_netbios);
        run_tunnel_script("/sbin/ipsec_start", w[4], keying, field(w[4], 3));
    }
    // Removed even when the service is not running, so that a later update does not restart a
    // tunnel for an edit already dealt with.
    std::filesystem::remove(update_marker_path, ignored);
    return answer(success);
}

}  // namespace ipsec
