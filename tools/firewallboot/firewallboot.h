// The firewall at boot, and again after a restart of the configuration manager: the chain tree
// with its base rules (once), then the stored packet-filter and MAC-filter rows re-applied, so
// that the chains and the configuration manager's rule-count table agree.
#pragma once

// Builds the chain tree and its base rules when USER_FORWARD does not exist yet; then empties
// USER_FORWARD and the MAC chains and installs the rows of packetfilt and macfilter in file
// order, handing the packet filter's rule counts to the configuration manager (which must be
// running). 0 when done, 1 when the packet-filter rows could not be re-applied.
int boot_firewall();
