// What the dial-backup handlers share: the link's settings files, the checks of request words
// that end up in pppd's files or the chat script, the link's pppd and start scripts, and the
// chat script built from the modem init strings and the dial number.
#pragma once

#include "cfgmgrd/handlers/pppd_words.h"

#include <string>
#include <string_view>

namespace dial_backup {

inline constexpr const char* modem_conf_path = "/var/config/modem_conf";
inline constexpr const char* options_path = "/var/config/options-pppdbk";
inline constexpr const char* pap_secrets_path = "/var/config/pap-secrets";
inline constexpr const char* chap_secrets_path = "/var/config/chap-secrets";
inline constexpr const char* urls_path = "/var/config/pppdbk_urls";
inline constexpr const char* initstrings_path = "/var/config/mdm_initstrings";
inline constexpr const char* chat_script_path = "/var/config/chat_file";
inline constexpr const char* pppd_pid_path = "/var/run/ppp-pppdbk.pid";
inline constexpr const char* link_info_path = "/var/run/pppdbk.info";
inline constexpr const char* link_up_path = "/var/run/ppp_linkup";
inline constexpr const char* wan_linkdown_path = "/var/run/wan_linkdown";

// The stored value of the key, empty when the key or file is missing.
std::string stored(const char* path, std::string_view key);

// True when the request word is the text.
inline bool word_is(const char* word, std::string_view text) { return std::string_view(word) == text; }

// An operand: the word "NULL" stands for the empty text.
std::string_view operand(const char* word);

// Decimal digits only, at least one.
bool is_decimal(std::string_view text);

// What became of the link's pppd when it was asked to end.
enum class pppd_stop { no_pid_file, no_pid, signalled };

// Sends SIGTERM to the process named by the link's pid file (a pid above 1 only).
pppd_stop terminate_link_pppd();

// Starts "/sbin/dialbackup_init" and "/sbin/pppdbk_init" in the background.
void start_link_scripts();

// Rewrites the chat script: "AT", then each init string after an "OK", then "ATDT" with the
// dial number, then "CONNECT". Values are cut to 49 characters and their '"' and '\' escaped
// with a backslash, so each stays one quoted string of chat.
void write_chat_script();

// Replaces every line of the file that holds the pattern by the text (replace_lines_containing):
// true when the lines were replaced or no line holds the pattern, false when the file cannot be
// rewritten.
bool replace_lines_if_any(const std::string& path, std::string_view pattern, std::string_view text);

}  // namespace dial_backup
