// Stand-ins for the triggers and authentication lists generators not built yet: they print nothing.
// Building a generator means deleting its line here; one defined both here and for real
// fails the link.
#include "web/pagefill/generators.h"

#define PAGE_GENERATOR_STUB(name) \
    void name(int, char**) {}

PAGE_GENERATOR_STUB(gen_auth_list_broadcast)
PAGE_GENERATOR_STUB(gen_sms_trigger_list)
PAGE_GENERATOR_STUB(gen_edit_broadcast_trigger)
PAGE_GENERATOR_STUB(gen_auth_users_list)
PAGE_GENERATOR_STUB(gen_pre_conf_sms)
PAGE_GENERATOR_STUB(gen_edit_pre_conf_sms)
PAGE_GENERATOR_STUB(gen_action_triggers_list)
PAGE_GENERATOR_STUB(gen_pop_up_pre_conf_sms)
PAGE_GENERATOR_STUB(gen_pop_auth_list)
