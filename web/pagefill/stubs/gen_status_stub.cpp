// Stand-ins for the status, statistics, logs and diagnostics generators not built yet: they print nothing.
// Building a generator means deleting its line here; one defined both here and for real
// fails the link.
#include "web/pagefill/generators.h"

#define PAGE_GENERATOR_STUB(name) \
    void name(int, char**) {}

PAGE_GENERATOR_STUB(gen_packetfilter_rules_display)
PAGE_GENERATOR_STUB(gen_ping)
PAGE_GENERATOR_STUB(gen_traceroute)
PAGE_GENERATOR_STUB(gen_pkt_filter_log)
PAGE_GENERATOR_STUB(gen_interface_info)
PAGE_GENERATOR_STUB(gen_product_info)
PAGE_GENERATOR_STUB(gen_system_info)
PAGE_GENERATOR_STUB(gen_logs)
PAGE_GENERATOR_STUB(gen_wifi_ap_client_status)
