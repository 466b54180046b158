// The IPsec connection store: the daemon's section file, the secrets file and the connection
// table under /var/config, each with a run-time copy under /var/run/ipsecfiles that every change
// updates after the /var/config write succeeded. Secrets are kept 0600 and never logged.
#pragma once

#include <string>
#include <string_view>

namespace ipsec {

inline constexpr const char* conf_path = "/var/config/ipsec.conf";
inline constexpr const char* secrets_path = "/var/config/ipsec.secrets";
inline constexpr const char* connections_path = "/var/config/ipsec.connections";
inline constexpr const char* run_conf_path = "/var/run/ipsecfiles/ipsec.conf";
inline constexpr const char* run_secrets_path = "/var/run/ipsecfiles/ipsec.secrets";
inline constexpr const char* run_connections_path = "/var/run/ipsecfiles/ipsec.connections";
inline constexpr const char* interface_path = "/var/config/interface";
inline constexpr const char* run_interface_path = "/var/run/interface";
inline constexpr const char* networks_path = "/var/config/networks";
inline constexpr const char* def_gateway_path = "/var/config/def_gateway";
inline constexpr const char* interface_mapping_path = "/var/config/interface_mapping";

// One row of the connection table.
struct connection_record {
    std::string name;
    char status = 'd';   // 'e' enabled, 'd' disabled
    char keying = 'm';   // 'm' manual keys, 'i' IKE
    char netbios = 'd';
    std::string local_gw, local_subnet, remote, remote_subnet;
    char failover = 'd';
    std::string nexthop = "0.0.0.0";
};

// Row operations: 'a' add (an existing name is left as it is and counts as done), 'r' remove,
// 's' status, 't' keying, 'b' NetBIOS, 'f' fail-over, 'l' next hop (taken from the record),
// 'c' count. 1 done, 0 when the name has no row, a row does not split into 10 fields (the file
// is then unchanged), the file is missing or a record field holds ':' or a line break; for 'c'
// the number of rows.
int edit_connection_record(const std::string& path, const connection_record& record, char op);

struct psk_record {
    std::string id1, id2, secret;
};

// Kind 1, PSK lines "id1 id2: PSK \"secret\"" (count 3): op 1 reads the secret of the matching
// line, 2 writes the line (replaced or appended), 3 deletes it; id2 "NULL" matches any second
// identity. Kind 2, bare lines beginning with id1 (count 1): 2 appends id1 unless a line begins
// with it, 3 deletes the first that does. 1 done, 0 failure; when nothing matched, ops 1 and 3
// put "ERROR" into the secret.
int edit_ipsec_secret(const std::string& path, int op, int kind, psk_record& record, int count);

// Copies the file without the section "conn " + name (its head, its lines and the empty line
// ending it). 1, or 0 when the file cannot be read or written.
int remove_conn_section(const std::string& path, std::string_view name);

// Removes the connection's secrets, sections and rows from the files and their run copies.
// 1 when the sections and rows were all removed; steps done before a failure stay done.
int delete_ipsec_connection(std::string_view name);

// 'y' when a row has exactly these fields 4 to 7, else 'n'.
char connection_attributes_exist(std::string_view local_gw, std::string_view local_subnet,
                                 std::string_view remote, std::string_view remote_subnet);

// 0 when the section of a listed connection holds both identities, else 1.
int ids_not_taken(std::string_view leftid, std::string_view rightid);

// The zone of the first line of the interface mapping that holds the text: 1, or 0.
int interface_mapping_key(std::string_view text, std::string& zone);

// "0x" and two hexadecimal digits per character of the key.
std::string encode_hex_key(std::string_view key);

// 1 when the word equals first, 2 when it equals second, else 0.
int match_one_of_two(std::string_view word, std::string_view first, std::string_view second);

int valid_conn_name(std::string_view name);
int valid_ipsec_id(std::string_view id);
int valid_fqdn(std::string_view name);
int valid_psk(std::string_view secret);

// Encryption and authentication key lengths in bytes, -1 for an unknown name.
int encryption_key_length(std::string_view name);
int authentication_key_length(std::string_view name);

// The PSK identities of a connection: leftid and rightid when it has a leftid, else the zone
// of its local gateway and its remote word. False when neither can be found.
bool connection_identities(std::string_view name, psk_record& ids);

// Deletes every journal line of the connection's settings.
void forget_connection_journal(std::string_view name);
// Journals "set ipsec conn status <name> <value>" with the current request's mode.
void journal_connection_status(std::string_view name, std::string_view value);

}  // namespace ipsec
