// ifstart: brings the interfaces up once at boot: eth0 from the interface table with the LAN
// default gateway, then the configured IP aliases of the LAN, WAN1 and WAN2. The work is the
// boot pass of the interface bring-up that the configuration manager runs after a change.
#include "startScripts/user_interface_network.h"

int main() {
    reinit_interface("eth0", bringup_pass::boot);
    return 0;
}
