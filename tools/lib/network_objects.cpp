#include "tools/lib/network_objects.h"

#include "common/config_file.h"
#include "common/ipv4.h"

#include <fstream>

int lookup_network(std::string_view name, network_record& out) {
    return lookup_network_in(live_networks_path, config_networks_path, name, out);
}

int lookup_network_in(const std::string& live_path, const std::string& config_path,
                      std::string_view name, network_record& out) {
    std::ifstream in(live_path);
    if (!in) in.open(config_path);
    if (!in) return -1;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> words = split_fields(line, " ");
        if (words.size() < 3 || words[0] != name) continue;
        // An address or mask that no rule or route can take (a file carried over from an
        // older release may hold one) is no object: every builder and counter skips it alike.
        unsigned parts[4];
        if (!parse_dotted_quad(words[1], parts) || !parse_dotted_quad(words[2], parts)) return 0;
        out = {words[0], words[1], words[2]};
        return 1;
    }
    return 0;
}
