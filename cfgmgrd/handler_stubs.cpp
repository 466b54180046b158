// Handlers that are not built yet. Each answers "ERROR:" followed by its name, which is never
// journaled and shows which handler a request reached. Building a handler means deleting its
// line here; a handler defined both here and for real fails the link.
#include "cfgmgrd/handlers.h"

#define CONFIG_HANDLER_STUB(name) \
    const char* name(const char* const*, int) { return "ERROR:" #name; }

CONFIG_HANDLER_STUB(allowedNetwork_handler)
CONFIG_HANDLER_STUB(network_handler)
CONFIG_HANDLER_STUB(service_handler)
CONFIG_HANDLER_STUB(interface_ipmask_handler)
CONFIG_HANDLER_STUB(interface_localhost_handler)
CONFIG_HANDLER_STUB(interface_nameserver_handler)
CONFIG_HANDLER_STUB(interface_wins_server_handler)
CONFIG_HANDLER_STUB(interface_alias_handler)
CONFIG_HANDLER_STUB(default_ip_handler)
CONFIG_HANDLER_STUB(interface_ip_handler)
