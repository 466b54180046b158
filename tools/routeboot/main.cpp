// routeboot: installs the configured static and default routes at boot.
#include "tools/routeboot/routeboot.h"

int main() { return routeboot_main(); }
