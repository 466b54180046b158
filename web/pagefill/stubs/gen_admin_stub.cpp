// Stand-ins for the administration and remote access generators not built yet: they print nothing.
// Building a generator means deleting its line here; one defined both here and for real
// fails the link.
#include "web/pagefill/generators.h"

#define PAGE_GENERATOR_STUB(name) \
    void name(int, char**) {}

PAGE_GENERATOR_STUB(gen_admin_networks)
PAGE_GENERATOR_STUB(gen_admin_emailid)
PAGE_GENERATOR_STUB(gen_confFileName)
PAGE_GENERATOR_STUB(gen_admin_email_notify)
PAGE_GENERATOR_STUB(gen_redirect)
PAGE_GENERATOR_STUB(gen_ip_redirect)
PAGE_GENERATOR_STUB(gen_http_access)
PAGE_GENERATOR_STUB(gen_allowednetworks)
