/*
 * Checks the name before joining, so "../x" yields no path.
 */
#include "common/outbox_path.h"

std::string user_outbox_path(std::string_view user) {
    if (user.empty() || user.front() == '.' || user.find('/') != std::string_view::npos) return {};
    return "/var/Outbox/" + std::string(user) + "_outbox.dat";
}
