#include "cfgmgrd/network/objects.h"

#include "cfgmgrd/network/rule_command.h"
#include "cfgmgrd/network/rule_files.h"
#include "common/config_file.h"
#include "common/iptables_chains.h"
#include "common/ipv4.h"

#include <array>
#include <vector>

wan_patterns wan_output_patterns;

namespace {

// The blank-separated words of the first row of the file whose first word is the name and
// that has at least min_words words ('#' rows passed over). 1, 0 or -1 (file missing).
int find_object_row(const std::string& path, std::string_view name, std::size_t min_words,
                    std::vector<std::string>& words) {
    auto lines = read_rows(path);
    if (!lines) return -1;
    for (const std::string& line : *lines) {
        if (line.starts_with('#')) continue;
        std::vector<std::string> row = split_fields(line, " ");
        // A short row is passed over rather than ending the search: with min_words 4, "web tcp 0"
        // is ignored and a later "web tcp 0 80" still matches.
        if (row.size() < min_words || row[0] != name) continue;
        words = std::move(row);
        return 1;
    }
    return 0;
}

struct target_chain {
    std::string_view target;
    std::string_view chain;
};

// Packet filter rows and NAT forward rules both map their target here, so a change affects both.
// The match is exact, including case.
constexpr std::array<target_chain, 4> target_log_chains = {{
    {"ACCEPT", fw_chain::LOGACCEPT_FORWARD},
    {"DROP", fw_chain::LOGDROP_FORWARD},
    {"REJECT", fw_chain::LOGREJECT_FORWARD},
    {"LOG", fw_chain::USERLOG_FORWARD},
}};

}  // namespace

namespace {

// A port or a range of ports ("low:high" or "low-high") that iptables takes: decimal 0-65535.
bool port_text(std::string_view text) {
    const std::size_t split = text.find_first_of(":-");
    const auto port = [](std::string_view part) {
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
        return std::stoul(std::string(part)) <= 65535;
    };
    if (split == std::string_view::npos) return port(text);
    return port(text.substr(0, split)) && port(text.substr(split + 1));
}

}  // namespace

int lookup_service(std::string_view name, service_record& record) {
    std::vector<std::string> words;
    int found = find_object_row(services_path, name, 4, words);
    if (found != 1) return found;
    // Ports no rule can take (a file carried over from an older release may hold them) make no
    // object: every builder and counter skips the service alike.
    if ((words[1] == "tcp" || words[1] == "udp" || words[1] == "tcp/udp") && !(port_text(words[2]) && port_text(words[3])))
        return 0;
    record = {words[0], words[1], words[2], words[3]};
    return 1;
}

std::string target_log_chain(std::string_view target) {
    for (const target_chain& row : target_log_chains)
        if (row.target == target) return std::string(row.chain);
    return std::string(target);
}

int user_nat_forward_rule(std::string_view chain, const network_record& source,
                          const network_record& destination, service_record& service,
                          std::string_view target, int op) {
    const bool dnat = chain == fw_chain::USER_DNAT_FORWARD;
    if (!dnat && chain != "USER_SNAT_FORWARD") return 0;
    // This changes the caller's record, not a copy: "8000-8010" stays "8000:8010" after the
    // return. append_service_match converts again, which does no harm as no dash is left.
    service.destination_port = match_port(service.destination_port);
    rule_args prefix = {op == 1 ? "-A" : "-D", std::string(chain)};
    if (dnat) prefix.insert(prefix.end(), {"-s", address_mask(source), "-d", address_mask(destination)});
    const std::string log_chain = target_log_chain(target);
    const std::vector<std::string> protocols = rule_protocols(service);
    for (std::size_t i = 0; i < protocols.size(); ++i) {
        rule_args args = prefix;
        append_service_match(args, service, protocols[i], spi_field::destination_port, {}, log_chain);
        // The tcp half of a tcp/udp service runs with its output shown.
        run_iptables(args, protocols.size() == 2 && i == 0);
    }
    return 1;
}

const char* current_wan_interface(const char* path, const char* fallback) {
    static std::string interface;
    interface = fallback;
    if (auto lines = read_rows(path)) {
        // There is no early exit, so a later "CURR" row overrides an earlier one.
        for (const std::string& line : *lines) {
            std::vector<std::string> words = split_fields(line, " \t");
            if (words.size() == 5 && words[0] == "CURR") interface = words[1];
        }
    }
    return interface.c_str();
}

const char* wan1_interface() { return current_wan_interface(wan1_status_path, "eth0"); }
const char* wan2_interface() { return current_wan_interface(wan2_status_path, "eth2"); }

void refresh_wan_output_patterns() {
    // Each name is copied before the next lookup because both wrappers return a pointer into the
    // same static string. In iptables a trailing "+" matches any interface name with that
    // beginning, so "eth0+" covers eth0 and eth0.1.
    wan_output_patterns.wan1 = std::string(wan1_interface()) + "+";
    wan_output_patterns.wan2 = std::string(wan2_interface()) + "+";
}

int is_alias_network(std::string_view name) {
    std::vector<std::string> object;
    if (find_object_row(config_networks_path, name, 3, object) != 1) return 0;
    auto aliases = read_rows(if_aliases_path);
    if (!aliases) return 0;
    const std::string network = network_address(object[1], object[2]);
    for (const std::string& line : *aliases) {
        std::vector<std::string> fields = split_fields(line, ":");
        if (fields.size() >= 4 && network_address(fields[2], fields[3]) == network) return 1;
    }
    return 0;
}

int lookup_network_cidr(std::string_view name, std::string& out, int with_mask) {
    auto lines = read_rows(live_networks_path);
    if (!lines) return 0;
    for (const std::string& line : *lines) {
        std::vector<std::string> words = split_fields(line, " ");
        if (words.empty() || words[0] != name) continue;
        out = words.size() > 1 ? words[1] : "";
        if (with_mask == 1) out += "/" + (words.size() > 2 ? words[2] : "");
        return 1;
    }
    // An absent name also gives 1, so a caller can detect it only by presetting out and seeing it
    // unchanged.
    return 1;
}
