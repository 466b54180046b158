#include "cfgmgrd/network/rule_positions.h"

#include "cfgmgrd/network/model_features.h"
#include "cfgmgrd/network/objects.h"
#include "cfgmgrd/network/rule_command.h"
#include "cfgmgrd/network/rule_files.h"
#include "common/file_replace.h"

#include <cstdio>
#include <functional>
#include <string>

int wan1_internet_flag = 0;
int wan2_internet_flag = 0;

namespace {

// Rows are read into 128-byte buffers; a field holds at most 127 characters.
struct row_fields {
    char f[5][128] = {};
    int number = 0;
};

// Walks the rows of the file from position 1: the visitor adds what a row installed to the
// position and answers false to end the walk. -1 when the file cannot be read.
using row_visitor = std::function<bool(const std::string& row, int& position)>;

// An empty file gives 1. A visitor that answers false must leave the position alone, since the
// value at that moment is the result.
int walk(const char* path, const row_visitor& visit) {
    auto rows = read_rows(path);
    if (!rows) return -1;
    int position = 1;
    for (const std::string& row : *rows)
        if (!visit(row, position)) break;
    return position;
}

bool service_of(const char* name, service_record& service) { return lookup_service(name, service) == 1; }

// Every name is a network object the builders find; a row naming one they cannot find installs
// nothing, so it holds no position.
bool networks_found(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        network_record network;
        if (lookup_network(name, network) != 1) return false;
    }
    return true;
}

// A service whose protocol makes a rule at all (an unknown protocol makes none).
bool makes_rules(const service_record& service) {
    rule_args args;
    return append_service_match(args, service, rule_protocols(service).front(), spi_field::destination_port, {}, "ACCEPT");
}

// The first four words of a text: the identity of an SNAT row, whose fifth word, the failover
// flag, may be stale in the text.
std::string first_four_words(std::string_view text) {
    int blanks = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == ' ' && ++blanks == 4) return std::string(text.substr(0, i));
    return std::string(text);
}

// The gate of the counters: on a WLAN model, rows naming the WLAN count only while it is a
// subnet of its own; models without WLAN have no gate.
bool wlan_counted(bool names) { return !names || wlan_gate_open(false); }

}  // namespace

int wan_internet_up(int wan) {
    // The kernel's status file holds a '1' while the WAN reaches the internet.
    const std::optional<std::string> status =
        read_file_contents(wan == 1 ? "/proc/internet_stat_wan1" : "/proc/internet_stat_wan2");
    return status && status->find('1') != std::string::npos ? 1 : 0;
}

void read_wan_internet_flags() {
    // The flag is the inverse of the link state: link up gives 0, link down gives 1.
    wan1_internet_flag = wan_internet_up(1) == 1 ? 0 : 1;
    wan2_internet_flag = wan_internet_up(2) == 1 ? 0 : 1;
}

int snat_rule_position(std::string_view text, int& prerouting_position, int& output_position) {
    prerouting_position = 1;
    output_position = 1;
    const bool dual = dual_wan_model() == 1;
    const std::string key = first_four_words(text);
    return walk(snat_path, [&](const std::string& row, int& nat) {
        row_fields r;
        // A row of four words has flag 0.
        if (std::sscanf(row.c_str(), "%127s %127s %127s %127s %d", r.f[0], r.f[1], r.f[2], r.f[3], &r.number) < 4) return true;
        if (row_of_key(row, key)) return false;
        service_record service;
        if (!service_of(r.f[1], service) || !networks_found({r.f[0], r.f[2], r.f[3]})) return true;
        const std::string_view source = r.f[0];
        const std::string_view translation = r.f[3];
        if (!wlan_counted(names_wlan(source) || names_wlan(translation))) return true;
        if (r.number == 1 && ((translation == "WAN1Interface" && wan1_internet_flag == 0) ||
                              (translation == "WAN2Interface" && wan2_internet_flag == 0)))
            return true;
        const int halves = 1 + extra_rules_of(service);
        nat += halves;
        if (dual && (translation == "WAN1Interface" || translation == "WAN2Interface")) {
            for (int i = 0; i < halves; ++i) {
                prerouting_position += 2;
                nat += 1;
                if (source == "Any") output_position += 2;
            }
        }
        return true;
    });
}

int dnat_rule_position(std::string_view text) {
    return walk(dnat_path, [&](const std::string& row, int& position) {
        row_fields r;
        if (std::sscanf(row.c_str(), "%127s %127s %127s %127s %127s", r.f[0], r.f[1], r.f[2], r.f[3], r.f[4]) != 5) return true;
        if (row_of_key(row, text)) return false;
        service_record service;
        service_record new_service;
        if (!service_of(r.f[2], service) || !service_of(r.f[4], new_service) || !networks_found({r.f[0], r.f[1], r.f[3]}))
            return true;
        const bool names = names_wlan(r.f[0]) || std::string_view(r.f[1]) == "WLANInterface" ||
                           std::string_view(r.f[3]) == "WLANInterface";
        if (!wlan_counted(names)) return true;
        position += 1 + extra_rules_of(service);
        return true;
    });
}

int masq_rule_position(std::string_view text) {
    return walk(masq_path, [&](const std::string& row, int& position) {
        row_fields r;
        if (std::sscanf(row.c_str(), "%127s %127s", r.f[0], r.f[1]) != 2) return true;
        if (row_of_key(row, text)) return false;
        if (!wlan_counted(names_wlan(r.f[0])) || !networks_found({r.f[0]})) return true;
        position += 1;
        return true;
    });
}

int macfilter_rule_position(std::string_view text) {
    return walk(macfilter_path, [&](const std::string& row, int& position) {
        row_fields r;
        if (std::sscanf(row.c_str(), "%127s %127s %127s %127s", r.f[0], r.f[1], r.f[2], r.f[3]) != 4) return true;
        if (row_of_key(row, text)) return false;
        if (!wlan_counted(names_wlan(r.f[1]))) return true;
        service_record service;
        if (!service_of(r.f[2], service) || !makes_rules(service) || !networks_found({r.f[1]})) return true;
        position += 1 + extra_rules_of(service);
        return true;
    });
}

int filter_rule_position(std::string_view text) {
    return walk(packetfilt_path, [&](const std::string& row, int& position) {
        row_fields r;
        if (std::sscanf(row.c_str(), "%127s %127s %127s %127s", r.f[0], r.f[1], r.f[2], r.f[3]) != 4) return true;
        if (row_of_key(row, text)) return false;
        if (!wlan_counted(names_wlan(r.f[0]) || names_wlan(r.f[2]))) return true;
        service_record service;
        if (!service_of(r.f[1], service)) return true;
        position += 1 + extra_rules_of(service);
        return true;
    });
}
