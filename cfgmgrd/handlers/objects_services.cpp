// Service objects: a name with a protocol and ports. A service is deleted only while no rule
// file names it; a changed service has its NAT, MAC-filter and packet-filter rules rebuilt.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/value_checks.h"
#include "cfgmgrd/network/dependent_rules.h"
#include "cfgmgrd/network/objects.h"
#include "cfgmgrd/network/rule_files.h"
#include "common/config_file.h"

#include <array>
#include <string>
#include <string_view>

namespace {

constexpr std::array<field_reference, 6> service_users = {{
    {"/var/config/snat", "SNAT", " ", 0, 0, 2},
    {"/var/config/dnat", "DNAT", " ", 0, 0, 3},
    {"/var/config/dnat", "DNAT", " ", 0, 0, 5},
    {"/var/config/packetfilt", "FILTER", " ", 0, 0, 2},
    {"/var/config/macfilter", "ADV FILTER", " ", 0, 0, 3},
    {"", "", "", 0, 0, -1},
}};

// The refusal of a delete naming every rule file that uses the service, or null when none does.
const char* service_in_use(std::string_view name) {
    static std::string reply;
    std::string labels;
    for (const field_reference& ref : service_users) {
        if (ref.field == -1) break;
        if (field_value_present(name, ref) == 1) labels += std::string(ref.label) + ", ";
    }
    if (labels.empty()) return nullptr;
    reply = "ERROR:Service used in " + labels + " rules. Can not Delete";
    return reply.c_str();
}

}  // namespace

const char* service_handler(const char* const* words, int count) {
    const std::string_view verb = words[0];
    if (verb != "set" && verb != "del" && verb != "edit")
        return "ERROR:Usage: (set/del/edit) service  <name> <type> <s_port> <d_port>";
    if (count != (verb == "edit" ? 10 : 6) || row_words_ok(count - 2, words + 2) != 1) return "ERROR";
    if (verb == "set") {
        if (!object_name_ok(words[2]) || !service_words_ok(words[3], words[4], words[5])) return "ERROR";
        if (row_begins_with(services_path, words[2]) == 1) return "ERROR:Service already present";
        append_rule_line(services_path, 4, words + 2);
        return "SUCCESS";
    }
    if (verb == "del") {
        if (const char* refused = service_in_use(words[2])) return refused;
        delete_rule_line(services_path, 4, words + 2);
        return "SUCCESS";
    }
    // The old row must be there and a new name free and unused, so that an edit neither adds a
    // second service nor leaves rules naming one that is gone.
    if (!object_name_ok(words[6]) || !service_words_ok(words[7], words[8], words[9])) return "ERROR";
    if (line_present(services_path, join_words(4, words + 2)) != 1) return "ERROR";
    if (std::string_view(words[6]) != words[2]) {
        if (row_begins_with(services_path, words[6]) == 1) return "ERROR:Service already present";
        if (const char* refused = service_in_use(words[2])) return refused;
    }
    replace_rule_line(services_path, 8, words + 2);
    refresh_service_rules(words[2], words[3], words[4], words[5], words[7], words[8], words[9], refresh_both);
    refresh_service_filter_rules(words[2], words[3], words[4], words[5], words[7], words[8], words[9], refresh_both);
    return "SUCCESS";
}
