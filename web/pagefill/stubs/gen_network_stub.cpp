// Stand-ins for the network and firewall generators not built yet: they print nothing.
// Building a generator means deleting its line here; one defined both here and for real
// fails the link.
#include "web/pagefill/generators.h"

#define PAGE_GENERATOR_STUB(name) \
    void name(int, char**) {}

PAGE_GENERATOR_STUB(gen_network)
PAGE_GENERATOR_STUB(gen_service)
PAGE_GENERATOR_STUB(gen_networklist)
PAGE_GENERATOR_STUB(gen_servicelist)
PAGE_GENERATOR_STUB(gen_service_type_array)
PAGE_GENERATOR_STUB(gen_packetfilter)
PAGE_GENERATOR_STUB(gen_adv_packetfilter)
PAGE_GENERATOR_STUB(gen_snat)
PAGE_GENERATOR_STUB(gen_dnat)
PAGE_GENERATOR_STUB(gen_masquerade)
PAGE_GENERATOR_STUB(gen_route)
PAGE_GENERATOR_STUB(gen_http_proxy_url_dropdown)
PAGE_GENERATOR_STUB(gen_http_proxy_url_list)
PAGE_GENERATOR_STUB(gen_http_proxy_domain_list)
PAGE_GENERATOR_STUB(gen_http_proxy_available_hosts)
PAGE_GENERATOR_STUB(gen_http_proxy_filter_table)
PAGE_GENERATOR_STUB(gen_http_proxy_url_list_name)
PAGE_GENERATOR_STUB(gen_interface)
PAGE_GENERATOR_STUB(gen_interfacelist)
PAGE_GENERATOR_STUB(gen_networklist_wointerface)
PAGE_GENERATOR_STUB(gen_pppdbk_initstring)
PAGE_GENERATOR_STUB(gen_pppdbk_greater_baud)
PAGE_GENERATOR_STUB(gen_wlanacl)
