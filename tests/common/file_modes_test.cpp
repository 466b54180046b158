#include "common/file_modes.h"

#include <gtest/gtest.h>

namespace {

TEST(FileModesTest, SecretFilesAreKnownByTheirNameInAnyDirectory) {
    const std::pair<const char*, mode_t> rows[] = {
        {"/var/config/chap-secrets.pptp", 0600},
        {"/var/config/radiusclient/servers", 0600},
        {"/tmp/x/wan2_pppoe_conf", 0600},
        {"buildrun_tmp", 0600},
        {"/var/run/user-sms", 0600},
        {"/var/run/ipsecfiles/ipsec.conf", 0600},
        {"/var/config/servers", 0644},
        {"/var/config/mypassword", 0644},
        {"/var/config/password.bak", 0644},
        {"/var/config/networks", 0644},
    };
    for (const auto& [path, mode] : rows) EXPECT_EQ(file_creation_mode(path), mode) << path;
}

}  // namespace
