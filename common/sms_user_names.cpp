#include "common/sms_user_names.h"

#include <fstream>

std::vector<std::string> read_sms_user_names(const std::string& path) {
    std::vector<std::string> names;
    std::ifstream in(path);
    for (std::string line; names.size() < max_sms_user_rows && std::getline(in, line) && !line.empty();) {
        std::size_t end = line.find("^|^");
        if (end != std::string::npos) names.push_back(line.substr(0, end));
    }
    return names;
}
