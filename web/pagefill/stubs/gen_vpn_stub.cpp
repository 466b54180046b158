// Stand-ins for the VPN generators not built yet: they print nothing.
// Building a generator means deleting its line here; one defined both here and for real
// fails the link.
#include "web/pagefill/generators.h"

#define PAGE_GENERATOR_STUB(name) \
    void name(int, char**) {}

PAGE_GENERATOR_STUB(gen_ipsec)
PAGE_GENERATOR_STUB(gen_ipsec_conn_name)
PAGE_GENERATOR_STUB(gen_pptpuser)
PAGE_GENERATOR_STUB(gen_pptpliveconn)
PAGE_GENERATOR_STUB(gen_pptphistdate)
PAGE_GENERATOR_STUB(gen_pptphistcall)
PAGE_GENERATOR_STUB(gen_ipsec_live_log)
PAGE_GENERATOR_STUB(gen_ipsec_conn_stats)
