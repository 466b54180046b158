// Stand-ins for the DHCP server generators not built yet: they print nothing.
// Building a generator means deleting its line here; one defined both here and for real
// fails the link.
#include "web/pagefill/generators.h"

#define PAGE_GENERATOR_STUB(name) \
    void name(int, char**) {}

PAGE_GENERATOR_STUB(gen_dhcpserver)
PAGE_GENERATOR_STUB(gen_dhcprange)
PAGE_GENERATOR_STUB(gen_dhcp_fixed_address)
PAGE_GENERATOR_STUB(gen_dhcp_live_log_subnet)
PAGE_GENERATOR_STUB(gen_dhcp_live_log_fixed)
PAGE_GENERATOR_STUB(gen_dhcp_live_log_range)
