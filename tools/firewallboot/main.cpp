#include "tools/firewallboot/firewallboot.h"

int main() { return boot_firewall(); }
