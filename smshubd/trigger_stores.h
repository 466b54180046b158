// The trigger stores: broadcast triggers, action triggers, pre-configured messages and the
// authenticated senders, each a settings file of length-prefixed "^|^" records.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* broadcast_trigger_store_path = "/var/config/trigger_broadcast";
inline constexpr const char* action_trigger_store_path = "/var/config/trigger_ctrl";
inline constexpr const char* preconf_store_path = "/var/config/preconf_sms";
inline constexpr const char* auth_list_store_path = "/var/config/authenticate_list";

// How the follow-up edits treat a matching item.
inline constexpr int trigger_edit_replace = 0;
inline constexpr int trigger_edit_remove = 1;

// Each edit answers "SUCCESS", the trigger result (an error message) or "ERROR". A store that
// cannot be read answers "ERROR" and is left alone, as is every store an edit refuses. A keyword
// or flag holding "^|^", "]|[", CR or LF is refused with "ERROR"; a pre-configured message
// holding "^|^" or ending in "^|", and an authenticated sender that could not be read back as
// one list item (empty, over 50 or 49 bytes, a separator, a line end, "[null]") are refused with
// "ERROR:Invalid Entry". A full store (100 broadcast triggers or messages, 20 senders) and an
// update that replaces nothing answer an error and write nothing. A store is replaced through a
// temporary file beside it.
std::string add_broadcast_trigger(std::string_view keyword, std::string_view text);
std::string delete_broadcast_trigger(int position);
std::string update_broadcast_trigger(int position, std::string_view keyword, std::string_view text);

std::string add_preconf_sms_record(std::string_view message, std::string_view group_list);
std::string update_preconf_sms_record(int position, std::string_view message, std::string_view rest);
std::string delete_preconf_sms_record(int position);

std::string update_action_trigger(std::string_view action_text, std::string_view keyword,
                                  std::string_view flag);

std::string add_authenticated_sender(std::string_view name, std::string_view number);
std::string delete_authenticated_sender(std::string_view name, std::string_view number);

// The number of records of a store as text, or "ERROR" when it cannot be opened.
std::string count_store_records(const std::string& path);

// The contact item "name]|[number]|[" of the broadcast triggers' local lists.
std::string contact_item(std::string_view name, std::string_view number);

// Replaces or drops the contact item in the broadcast triggers' local lists.
void replace_trigger_contact(std::string_view item, std::string_view replacement, int mode);

// The follow-ups of a deleted address-book entry, given in its stored spelling: it leaves the
// authenticated senders and the broadcast triggers' local lists.
void forget_deleted_contact(std::string_view name, std::string_view number);

// Replaces or drops a group name in the broadcast triggers and pre-configured messages.
void rename_group_references(std::string_view group, std::string_view new_group, int mode);
