// What the SMS pages' generators share: the client of the SMS server's command channel, the
// logged-in user's id, page arguments, and the three paging bars.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Entries a list page shows, and list pages a block of the paging bars holds.
inline constexpr int entries_per_page = 10;
inline constexpr int pages_per_block = 10;

inline constexpr const char* user_id_path = "/var/run/user_id";
inline constexpr std::string_view sms_field_separator = "^|^";
// The blank of a page argument as the links write it.
inline constexpr std::string_view argument_blank = "*^*";

// Sends one command to the SMS server (UDP 127.0.0.1, the page's SMS port): its length as
// decimal digits, then the command. The reply text ("ERROR" at once when the server is not
// running, and when it does not answer in time), or nothing when no socket can be opened.
std::optional<std::string> sms_server_query(std::string_view command);

// The value of "id" in the user-id file, as a number (0 when missing).
int page_user_id(const std::string& path = user_id_path);

// A decimal text as atoi reads it, clamped to 32 bits.
int page_atoi(std::string_view text);

// The start index of a list page: words[2], at least 1; nothing when the word is missing.
std::optional<int> page_start(int count, char** words);

// Every "*^*" of a page argument becomes one blank.
std::string replace_percent20_with_space(std::string_view text);

// The fields of a record, each ended by the separator; text after the last separator is
// dropped.
std::vector<std::string_view> terminated_fields(std::string_view text, std::string_view separator);

// Text for a JavaScript string inside an HTML attribute: escaped for both.
std::string attribute_js(std::string_view text);

// How the page links of the contact and group bar are written.
enum class bar_links {
    query,     // page?user&search&start
    edit_group // editgrp('page?user','search',start): the members page of one group
};

// The bar of the contact and group pages (nothing when pages < 2).
void print_page_bar(int pages, std::string_view search, std::string_view page, int start, int total,
                    int user_id, bar_links links = bar_links::query);
// The bar of the inbox, outbox, user and authentication-list pages: page?user&start links.
void print_list_page_bar(int pages, std::string_view search, std::string_view page, int start, int total,
                         int user_id);
// The list bar of the trigger pages: 5 entries a page, 5 pages a block.
void print_trigger_page_bar(int pages, std::string_view search, std::string_view page, int start, int total,
                            int user_id);

// Pages needed for the total at the page size.
int page_count(int total, int page_size = entries_per_page);
