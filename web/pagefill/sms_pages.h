// Helpers of the SMS pages: the client of the SMS server's command channel, the user id that
// every link carries, and the paging bars of the list and trigger pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* user_id_path = "/var/run/user_id";

// Sends the command to the SMS server (the decimal length as text, then the command) and
// returns the reply text. Nothing when no socket can be opened.
std::optional<std::string> sms_server_query(std::string_view command);

// The logged-in user's id: the key "id" of "/var/run/user_id" as a number (0 when missing).
int page_user_id(const std::string& path = user_id_path);

// A decimal text as atoi reads it, clamped to 32 bits.
int page_number(std::string_view text);

// The start index of a list page: its argument, 1 when it is missing or below 1.
int page_start(int count, char** words, int index = 2);

// The paging bar of the inbox, outbox, user and authentication-list pages: 10 entries a page,
// ten page links a block. Links are "page?<user id>&<start>". Nothing below two pages.
void print_list_page_bar(int pages, std::string_view search, std::string_view page, int start, int total,
                         int user_id);

// The paging bar of the trigger pages: 5 entries a page, five page links a block.
void print_trigger_page_bar(int pages, std::string_view search, std::string_view page, int start, int total,
                            int user_id);
