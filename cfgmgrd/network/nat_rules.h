// The builders of NAT rules and static routes: masquerading (nat IP_MASQUERADE), source NAT
// (nat USER_SNAT, with the mangle marks of the two-WAN failover), destination NAT (nat
// USER_DNAT with its accept rule in USER_DNAT_FORWARD) and the route command. op 1 installs,
// op 0 deletes; a position above 0 inserts there (-I), 0 appends (-A). Rules are made only
// when every object of the row is found.
#pragma once

#include "cfgmgrd/network/objects.h"

#include <string_view>

inline constexpr const char* route_program = "/bin/route";

// "route add|del -net A netmask M gw G" for op 1 or 0 (its output kept); other ops nothing.
void route_command(std::string_view address, std::string_view mask, std::string_view gateway, int op);

// The masquerade rule of a network out of an interface: op 1 appends, 0 deletes, 2 inserts
// at position. "eth0" stands for the WAN1 pattern and "eth2" for the WAN2 pattern, refreshed
// first, so a rule and its later delete name the same device.
void masquerade_rule(int op, std::string_view address, std::string_view mask, std::string_view interface, int position);

// One SNAT row by its object names: "Any" as source and the failover mark of the translation
// (1 for WAN1Interface, 2 for WAN2Interface, else 0) decide the rules. The failover flag
// itself is the caller's test.
void apply_snat_rule(int op, std::string_view source, std::string_view service, std::string_view destination,
                     std::string_view translation, int nat_position, int prerouting_position, int output_position);

// The rules of one SNAT row: the USER_SNAT rule(s) (on a two-WAN model toward a WAN interface,
// one for each WAN pattern), and there the mangle marks in PREROUTING and, for the source
// "Any", in OUTPUT.
void snat_rule_commands(int op, bool source_is_any, int mark, const network_record& source,
                        const service_record& service, const network_record& destination,
                        const network_record& translation, int nat_position, int prerouting_position,
                        int output_position);

// One USER_SNAT rule; output mode 1 or 2 sends it out of the WAN1 or WAN2 pattern, 0 out of
// any interface. A tcp/udp service makes the tcp rule first.
void user_snat_command(const network_record& source, const service_record& service, const network_record& destination,
                       const network_record& translation, int output_mode, int op, int position);

// One DNAT row by its object names (in this order: source, service, destination, new
// destination, new service).
void apply_dnat_rule(int op, std::string_view source, std::string_view service, std::string_view destination,
                     std::string_view new_destination, std::string_view new_service, int position);

// The USER_DNAT rule(s) of a row toward the new destination and port, then the accept rule
// of the translated traffic in USER_DNAT_FORWARD. The records of the new service change: its
// destination port ends as iptables takes a port match.
void dnat_rule_commands(int op, const network_record& source, const network_record& destination,
                        const service_record& service, const network_record& new_destination,
                        service_record new_service, int position);
