// Network and service objects: the names that firewall, NAT, route and access rules use for
// addresses and ports, looked up in their row files; the log chain of a rule target; the
// forward accept rule that goes with a NAT rule; the interface a WAN currently runs on, and
// the two WAN interface patterns the rule builders put into their commands.
#pragma once

#include "tools/lib/network_objects.h"

#include <string>
#include <string_view>

// Network objects (network_record, lookup_network over live_networks_path and
// config_networks_path) are the tools' library's, shared with the boot tools.
// Rows "name protocol source-port destination-port".
inline constexpr const char* services_path = "/var/config/services";
// Rows "PREV|CURR interface address mask gateway".
inline constexpr const char* wan1_status_path = "/var/run/wan1status";
inline constexpr const char* wan2_status_path = "/var/run/wan2status";
// Rows "interface:x:address:mask".
inline constexpr const char* if_aliases_path = "/var/config/if-aliases";

struct service_record {
    std::string name;
    std::string protocol;          // any, tcp, udp, tcp/udp, icmp, ah, esp, gre
    std::string source_port;       // the ICMP type for icmp, an SPI for ah and esp
    std::string destination_port;  // an SPI for ah and esp, "0" for none
};

// 1 and the record filled when a row of the name is found in /var/config/services (rows of
// four words, '#' rows passed over), 0 when not (also for a tcp or udp service whose ports
// are not 0-65535), -1 when the file cannot be opened.
int lookup_service(std::string_view name, service_record& record);

// The logging chain of a rule target (ACCEPT, DROP, REJECT, LOG), or the target itself.
std::string target_log_chain(std::string_view target);

// The forward rule that lets a NAT rule's traffic through: appended (op 1) or deleted (any
// other op) in USER_DNAT_FORWARD (with the two networks' addresses) or USER_SNAT_FORWARD (none).
// The first '-' of the service's destination port becomes ':' in the record. 1 when a command
// was run, 0 for another chain.
int user_nat_forward_rule(std::string_view chain, const network_record& source,
                          const network_record& destination, service_record& service,
                          std::string_view target, int op);

// The interface of the last "CURR" row of five words of a WAN status file, or the default.
// The text lives in a buffer that the next call overwrites.
const char* current_wan_interface(const char* path, const char* fallback);
const char* wan1_interface();  // /var/run/wan1status, default eth0
const char* wan2_interface();  // /var/run/wan2status, default eth2

// The WAN interface patterns of the rule builders ("eth1+" and "eth2+" until refreshed).
struct wan_patterns {
    std::string wan1 = "eth1+";
    std::string wan2 = "eth2+";
};
extern wan_patterns wan_output_patterns;

// Sets both patterns to the current WAN interfaces followed by "+".
void refresh_wan_output_patterns();

// 1 when the network of the object (first matching row of /var/config/networks) is the
// network of an interface alias of /var/config/if-aliases; 0 otherwise or when a file is
// missing.
int is_alias_network(std::string_view name);

// From the first row of /var/run/networks whose first word is the name: the address, followed
// by '/' and the mask when with_mask is 1, into out. 1 when the file was read (out untouched
// when the name is absent), 0 when it is missing.
int lookup_network_cidr(std::string_view name, std::string& out, int with_mask);
