// Stand-in for the trigger stores until they are built: every store is missing.
#include "smshubd/trigger_stores.h"

// Plain "ERROR" is also what the real store functions return when a store file cannot be read, so
// callers meet a reply they must handle anyway.
std::string add_broadcast_trigger(std::string_view, std::string_view) { return "ERROR"; }
std::string delete_broadcast_trigger(int) { return "ERROR"; }
std::string update_broadcast_trigger(int, std::string_view, std::string_view) { return "ERROR"; }
std::string add_preconf_sms_record(std::string_view, std::string_view) { return "ERROR"; }
std::string update_preconf_sms_record(int, std::string_view, std::string_view) { return "ERROR"; }
std::string delete_preconf_sms_record(int) { return "ERROR"; }
std::string update_action_trigger(std::string_view, std::string_view, std::string_view) { return "ERROR"; }
std::string add_authenticated_sender(std::string_view, std::string_view) { return "ERROR"; }
std::string delete_authenticated_sender(std::string_view, std::string_view) { return "ERROR"; }
// A successful count is a decimal text, so the caller has to tell this word from a number.
std::string count_store_records(const std::string&) { return "ERROR"; }
// With no return value, the caller cannot learn that the edit had no effect.
void replace_trigger_contact(std::string_view, std::string_view, int) {}
void rename_group_references(std::string_view, std::string_view, int) {}
