/*
 * Turns NAT rows and routes into iptables and route commands. The apply functions look object
 * names up and hand the records to the command functions, which also work on records filled with
 * values no longer in the object files, as a delete of old rules needs. Op 0 deletes and op 1
 * adds, and a delete finds its rule only when given the same values as the add. The WAN device
 * patterns are shared state, refreshed before the rules that name them are built.
 */
#include "cfgmgrd/network/nat_rules.h"

#include "common/ipv4.h"

#include "cfgmgrd/network/model_features.h"
#include "cfgmgrd/network/rule_command.h"
#include "common/iptables_chains.h"
#include "common/runner.h"

#include <string>

namespace {

// "-D", "-I position" or "-A" and the chain, in a table.
rule_args table_prefix(const char* table, const char* chain, int op, int position) {
    rule_args args = {"-t", table};
    // A delete names the rule by its content, so position counts only when adding; positions start
    // at 1 and 0 means append.
    if (op == 0) {
        args.insert(args.end(), {"-D", chain});
    } else if (position > 0) {
        args.insert(args.end(), {"-I", chain, std::to_string(position)});
    } else {
        args.insert(args.end(), {"-A", chain});
    }
    return args;
}

// The protocol words of the NAT and mangle rules: none for any (and unknown protocols).
rule_args nat_protocol(std::string_view protocol, const service_record& service) {
    // "tcp/udp" fits none of these cases and would come out without a protocol, so callers split
    // it into tcp and udp first.
    if (protocol == "tcp" || protocol == "udp") return {"-p", std::string(protocol), "--dport", match_port(service.destination_port)};
    if (protocol == "ah" || protocol == "esp") return {"-p", std::string(protocol)};
    if (protocol == "gre") return {"-p", "47"};
    return {};
}

void run_with(rule_args args, const rule_args& more) {
    args.insert(args.end(), more.begin(), more.end());
    run_iptables(args);
}

// The failover mark rules of one mangle chain, in chain order: mark, return, and for a
// tcp/udp service tcp mark, tcp return.
void mark_rules(const char* chain, bool output, int op, int position, int mark, const network_record& source,
                const service_record& service, const network_record& destination) {
    const auto prefix = [&](int at) {
        rule_args args = table_prefix("mangle", chain, op, at);
        args.insert(args.end(), {"-s", address_mask(source), "-d", address_mask(destination)});
        // "! -o": iptables takes the negation before the option only.
        if (output) args.insert(args.end(), {"!", "-o", "eth1"});
        return args;
    };
    const bool both = service.protocol == "tcp/udp";
    const rule_args protocol = nat_protocol(both ? "udp" : service.protocol, service);
    const rule_args set_mark = {"-j", "MARK", "--set-mark", std::to_string(mark)};
    const bool inserting = op == 1 && position > 0;
    int p = position;
    // MARK does not end the walk through the chain, so a RETURN with the same match must follow
    // it, or a later row could set another mark.
    rule_args mark_rule = protocol;
    mark_rule.insert(mark_rule.end(), set_mark.begin(), set_mark.end());
    run_with(prefix(p), mark_rule);
    if (inserting) ++p;
    rule_args return_rule = protocol;
    return_rule.insert(return_rule.end(), {"-j", "RETURN"});
    run_with(prefix(p), return_rule);
    if (inserting) ++p;
    if (!both) return;
    rule_args tcp_mark = nat_protocol("tcp", service);
    tcp_mark.insert(tcp_mark.end(), set_mark.begin(), set_mark.end());
    rule_args tcp_return = nat_protocol("tcp", service);
    tcp_return.insert(tcp_return.end(), {"-j", "RETURN"});
    // Inserted at one position the later rule goes above: return first, then mark.
    if (inserting) {
        // Inserting at 4: the udp pair takes 4 and 5, the tcp return goes in at 6, then the tcp
        // mark at 6 pushes it to 7.
        run_with(prefix(p), tcp_return);
        run_with(prefix(p), tcp_mark);
    } else {
        run_with(prefix(p), tcp_mark);
        run_with(prefix(p), tcp_return);
    }
}

}  // namespace

void route_command(std::string_view address, std::string_view mask, std::string_view gateway, int op) {
    if (op != 0 && op != 1) return;
    // route reads its words as a sentence: only dotted quads may stand where values go.
    unsigned parts[4];
    if (!parse_dotted_quad(address, parts) || !parse_dotted_quad(mask, parts) || !parse_dotted_quad(gateway, parts)) return;
    run_command({route_program, op == 1 ? "add" : "del", "-net", std::string(address), "netmask", std::string(mask), "gw",
                 std::string(gateway)});
}

void masquerade_rule(int op, std::string_view address, std::string_view mask, std::string_view interface, int position) {
    // The patterns are refreshed first, so a rule and its later delete name the same device.
    refresh_wan_output_patterns();
    std::string device(interface);
    // eth0 and eth2 stand for the WAN ports and are replaced by their current patterns; another
    // interface is used as given.
    if (device == "eth0") device = wan_output_patterns.wan1;
    else if (device == "eth2") device = wan_output_patterns.wan2;
    rule_args args;
    // Unlike in table_prefix, inserting has its own op 2 here, and with op 1 position is ignored.
    // Another op leaves args empty and no rule is run.
    if (op == 1) args = {"-t", "nat", "-A", fw_chain::IP_MASQUERADE};
    else if (op == 0) args = {"-t", "nat", "-D", fw_chain::IP_MASQUERADE};
    else if (op == 2) args = {"-t", "nat", "-I", fw_chain::IP_MASQUERADE, std::to_string(position)};
    if (!args.empty()) {
        args.insert(args.end(), {"-o", device, "-s", std::string(address) + "/" + std::string(mask), "-d", "0.0.0.0/0", "-j",
                                 "MASQUERADE"});
        run_iptables(args);
    }
}

void apply_snat_rule(int op, std::string_view source, std::string_view service, std::string_view destination,
                     std::string_view translation, int nat_position, int prerouting_position, int output_position) {
    network_record src, dst, trans;
    service_record svc;
    // Every lookup must succeed before the first command runs, so a missing object never leaves
    // part of the row's rules behind.
    if (lookup_network(source, src) != 1 || lookup_service(service, svc) != 1 || lookup_network(destination, dst) != 1 ||
        lookup_network(translation, trans) != 1)
        return;
    // The mark follows from the object's name, not its address; a translation to another object
    // gets 0 and so no failover rules.
    const int mark = translation == "WAN1Interface" ? 1 : translation == "WAN2Interface" ? 2 : 0;
    snat_rule_commands(op, source == "Any", mark, src, svc, dst, trans, nat_position, prerouting_position, output_position);
}

void snat_rule_commands(int op, bool source_is_any, int mark, const network_record& source,
                        const service_record& service, const network_record& destination,
                        const network_record& translation, int nat_position, int prerouting_position,
                        int output_position) {
    // user_snat_command reads the patterns without refreshing them, so this must come first.
    refresh_wan_output_patterns();
    const bool failover = dual_wan_model() == 1 && mark != 0;
    if (failover) {
        // One SNAT rule per WAN port, so the translation holds whichever port the traffic leaves
        // by. With tcp/udp and position 3, each insert pushes the earlier ones down: WAN2 udp ends
        // at 3, WAN2 tcp at 4, WAN1 udp at 5 and WAN1 tcp at 6.
        user_snat_command(source, service, destination, translation, 1, op, nat_position);
        user_snat_command(source, service, destination, translation, 2, op, nat_position);
        mark_rules("PREROUTING", false, op, prerouting_position, mark, source, service, destination);
        // Packets the device sends itself do not pass PREROUTING, so a source of Any needs the
        // marks in OUTPUT as well.
        if (source_is_any) mark_rules("OUTPUT", true, op, output_position, mark, source, service, destination);
    } else {
        user_snat_command(source, service, destination, translation, 0, op, nat_position);
    }
}

void user_snat_command(const network_record& source, const service_record& service, const network_record& destination,
                       const network_record& translation, int output_mode, int op, int position) {
    rule_args prefix = table_prefix("nat", fw_chain::USER_SNAT, op, op == 1 ? position : 0);
    // Mode 0 leaves out -o, and the rule then matches on every output interface.
    if (output_mode == 1 || output_mode == 2)
        prefix.insert(prefix.end(), {"-o", output_mode == 1 ? wan_output_patterns.wan1 : wan_output_patterns.wan2});
    prefix.insert(prefix.end(), {"-s", address_mask(source), "-d", address_mask(destination)});
    const rule_args to_source = {"-j", "SNAT", "--to-source", translation.address};
    std::string protocol = service.protocol;
    // The tcp rule runs here and the udp rule through the common tail; inserted at one position,
    // udp ends above tcp.
    if (protocol == "tcp/udp") {
        rule_args tcp = nat_protocol("tcp", service);
        tcp.insert(tcp.end(), to_source.begin(), to_source.end());
        run_with(prefix, tcp);
        protocol = "udp";
    }
    rule_args rule = nat_protocol(protocol, service);
    rule.insert(rule.end(), to_source.begin(), to_source.end());
    run_with(prefix, rule);
}

void apply_dnat_rule(int op, std::string_view source, std::string_view service, std::string_view destination,
                     std::string_view new_destination, std::string_view new_service, int position) {
    network_record src, dst, new_dst;
    service_record svc, new_svc;
    if (lookup_network(source, src) != 1 || lookup_service(service, svc) != 1 || lookup_network(destination, dst) != 1 ||
        lookup_network(new_destination, new_dst) != 1 || lookup_service(new_service, new_svc) != 1)
        return;
    dnat_rule_commands(op, src, dst, svc, new_dst, new_svc, position);
}

void dnat_rule_commands(int op, const network_record& source, const network_record& destination,
                        const service_record& service, const network_record& new_destination,
                        service_record new_service, int position) {
    // A translated port range is written "a-b".
    if (std::size_t colon = new_service.destination_port.find(':'); colon != std::string::npos)
        new_service.destination_port[colon] = '-';
    rule_args prefix = table_prefix("nat", fw_chain::USER_DNAT, op, op == 1 ? position : 0);
    prefix.insert(prefix.end(), {"-s", address_mask(source), "-d", address_mask(destination)});
    const std::string& to = new_destination.address;
    const auto dnat_to = [&](const std::string& target) { return rule_args{"-j", "DNAT", "--to-destination", target}; };
    const std::string& protocol = service.protocol;
    if (protocol == "tcp" || protocol == "udp" || protocol == "tcp/udp") {
        for (const std::string& p : rule_protocols(service)) {
            rule_args rule = {"-p", p, "--dport", match_port(service.destination_port)};
            const rule_args jump = dnat_to(to + ":" + new_service.destination_port);
            rule.insert(rule.end(), jump.begin(), jump.end());
            run_with(prefix, rule);
        }
    } else if (protocol == "icmp") {
        // For icmp the record's source_port holds the ICMP type.
        rule_args rule = {"-p", "icmp", "-m", "icmp", "--icmp-type", service.source_port};
        const rule_args jump = dnat_to(to);
        rule.insert(rule.end(), jump.begin(), jump.end());
        run_with(prefix, rule);
    } else if (protocol == "any" || protocol == "ah" || protocol == "esp" || protocol == "gre") {
        rule_args rule = nat_protocol(protocol, service);
        const rule_args jump = dnat_to(to);
        rule.insert(rule.end(), jump.begin(), jump.end());
        run_with(prefix, rule);
    } else {
        // Without -j the rule matches the two addresses and translates nothing.
        run_iptables(prefix);
    }
    // Forwarding sees the packet after DNAT, so the accept has to name the new destination and
    // service. It gets the same op, so deleting a row takes its accept along.
    user_nat_forward_rule(fw_chain::USER_DNAT_FORWARD, source, new_destination, new_service, "ACCEPT", op);
}
