// Stand-ins for the inbox, outbox, SMS users, statistics and load balancer generators not built yet: they print nothing.
// Building a generator means deleting its line here; one defined both here and for real
// fails the link.
#include "web/pagefill/generators.h"

#define PAGE_GENERATOR_STUB(name) \
    void name(int, char**) {}

PAGE_GENERATOR_STUB(gen_international_dialing)
PAGE_GENERATOR_STUB(gen_sms_users)
PAGE_GENERATOR_STUB(gen_get_sms_inbox)
PAGE_GENERATOR_STUB(gen_get_sms_outbox)
PAGE_GENERATOR_STUB(gen_sms_stats)
PAGE_GENERATOR_STUB(gen_job_stats)
PAGE_GENERATOR_STUB(gen_lb_ldjob_stats)
PAGE_GENERATOR_STUB(gen_lb_slave_config)
PAGE_GENERATOR_STUB(gen_existing_ips)
