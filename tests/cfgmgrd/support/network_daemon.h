// The configuration manager started for the network handlers' tests: the chain tree with the
// loopback accepts the channel needs, the objects, WAN1 on eth1, and the model.
#pragma once

#include "tests/cfgmgrd/support/cfgmgrd_daemon.h"
#include "tests/cfgmgrd/support/network_fixture.h"

#include <memory>
#include <string>

namespace nettest {

inline std::unique_ptr<cfgtest::daemon_process> network_daemon(const char* model_number = "472-N1") {
    set_up_objects();
    iptables_base_rules();
    write_file("/var/run/wan1status", "CURR eth1 198.51.100.2 255.255.255.0 198.51.100.1\n");
    write_file("/var/config/model-number", std::string(model_number) + "\n");
    return std::make_unique<cfgtest::daemon_process>();
}

}  // namespace nettest
