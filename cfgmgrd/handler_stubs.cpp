// Handlers that are not built yet. Each answers "ERROR:" followed by its name, which is never
// journaled and shows which handler a request reached. Building a handler means deleting its
// line here; a handler defined both here and for real fails the link.
#include "cfgmgrd/handlers.h"

#define CONFIG_HANDLER_STUB(name) \
    const char* name(const char* const*, int) { return "ERROR:" #name; }

CONFIG_HANDLER_STUB(http_proxy_acl_network)
CONFIG_HANDLER_STUB(http_proxy_status)
CONFIG_HANDLER_STUB(http_filter_default_action)
CONFIG_HANDLER_STUB(http_custom_url_list)
CONFIG_HANDLER_STUB(http_custom_url_name)
CONFIG_HANDLER_STUB(http_url_list_action)
CONFIG_HANDLER_STUB(apps_modifyportnumber)
CONFIG_HANDLER_STUB(http_modifyportnumber)
CONFIG_HANDLER_STUB(http_redirect_ip)
CONFIG_HANDLER_STUB(telnet_dialout_handler)
CONFIG_HANDLER_STUB(telnet_auth_fnhandler)
CONFIG_HANDLER_STUB(http_access_timeout_fnhandler)
CONFIG_HANDLER_STUB(http_access_tmp_timeout_fnhandler)
CONFIG_HANDLER_STUB(http_emailid_fnhandler)
CONFIG_HANDLER_STUB(admin_access_network_fnhandler)
CONFIG_HANDLER_STUB(admin_access_password_fnhandler)
CONFIG_HANDLER_STUB(admin_email_fnhandler)
CONFIG_HANDLER_STUB(admin_smtp_fnhandler)
CONFIG_HANDLER_STUB(admin_smtpauth_fnhandler)
CONFIG_HANDLER_STUB(admin_emailnotify_handler)
CONFIG_HANDLER_STUB(admin_logo_fnhandler)
CONFIG_HANDLER_STUB(wifi_ap_basic_config)
CONFIG_HANDLER_STUB(wifi_ap_security)
CONFIG_HANDLER_STUB(wifi_ap_acl)
