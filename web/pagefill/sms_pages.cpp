// The SMS pages' command-channel client, page arguments and paging bars.
#include "web/pagefill/sms_pages.h"

#include "common/cgi_common_api/command_client.h"
#include "common/config_file.h"
#include "common/fd_guard.h"
#include "common/loopback_socket.h"
#include "common/udp_client.h"
#include "web/pagefill/pagefill.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/socket.h>

std::optional<std::string> sms_server_query(std::string_view command) {
    int fd = udp_client_open(page().sms_port);
    if (fd < 0) return std::nullopt;
    fd_guard guard(fd);
    // Connected, so a server that is not running answers at once with an error, not never.
    sockaddr_in server = loopback_address(page().sms_port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) return std::nullopt;
    // Nor does a silent one keep the page, and the web lock, waiting.
    if (!udp_client_set_timeout(fd, reply_wait_left())) return std::nullopt;
    udp_client_send(std::to_string(command.size()), fd);
    return udp_client_request(command, fd);
}

int page_user_id(const std::string& path) {
    std::string value;
    get_config_value(path, "id", value);
    value.resize(std::min<std::size_t>(value.size(), 49));
    // A value without leading digits gives 0 here, so an empty entry reads as user 0.
    return page_atoi(value);
}

int page_atoi(std::string_view text) {
    // strtol needs a terminated string, which a string_view does not promise, hence the copy.
    std::string digits(text);
    long value = std::strtol(digits.c_str(), nullptr, 10);
    // strtol itself stops at the limits of long, and the clamp then narrows to int: "99999999999"
    // gives 2147483647 whatever the width of long.
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

std::optional<int> page_start(int count, char** words) {
    if (count < 3) return std::nullopt;
    // Entries are counted from 1, so "0", "-5" and "abc" all become 1.
    return std::max(page_atoi(words[2]), 1);
}

std::string replace_percent20_with_space(std::string_view text) {
    std::string replaced(text);
    replace_percent_with_space(replaced, argument_blank);
    return replaced;
}

// "a^|^b^|^c" gives "a" and "b", and two separators in a row give an empty field. The views point
// into the caller's text, which must outlive them. The separator must not be empty, or the loop
// would never advance.
std::vector<std::string_view> terminated_fields(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> fields;
    for (std::size_t end; (end = text.find(separator)) != std::string_view::npos;) {
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end + separator.size());
    }
    return fields;
}

// The browser undoes the HTML escape before it runs the script, so the script escape has to be
// applied first: a single quote becomes \' and then \&#39;.
std::string attribute_js(std::string_view text) { return html_escape(js_escape(text)); }

int page_count(int total, int page_size) {
    if (total <= 0) return 0;
    // Rounds up, so 20 entries at 10 a page need 2 pages and 21 need 3. Testing the remainder
    // avoids the overflow that adding page_size - 1 could cause. The page size must not be 0.
    return total / page_size + (total % page_size != 0 ? 1 : 0);
}

namespace {

// One link of the contact and group bar.
void print_bar_link(bar_links links, std::string_view page_name, int user_id, std::string_view search, int start,
                    std::string_view label) {
    std::string user = std::to_string(user_id);
    // In the edit_group form the search text sits in a script string within the href, so it needs
    // both escapes; in the query form it is plain attribute text.
    if (links == bar_links::edit_group) {
        page_write("<a href=\"javascript:editgrp('" + std::string(page_name) + "?" + user + "','");
        page_write(attribute_js(search));
        page_write("'," + std::to_string(start) + ")\">");
    } else {
        page_write("<a href=\"" + std::string(page_name) + "?" + user + "&");
        page_write(html_escape(search));
        page_write("&" + std::to_string(start) + "\">");
    }
    // Labels are written unescaped because they carry entities such as "&lt;".
    page_write(std::string(label) + "</a>&nbsp;\n");
}

void print_list_link(std::string_view page_name, int user_id, int start, std::string_view label) {
    page_write("<a href=\"" + std::string(page_name) + "?" + std::to_string(user_id) + "&" + std::to_string(start) +
               "\">" + std::string(label) + "</a>&nbsp;\n");
}

// The list bar at a page size, with as many links a block as entries a page.
void print_list_bar(int pages, std::string_view page_name, int start, int total, int user_id, int page_size,
                    int links) {
    if (pages < 2) return;
    int block_size = page_size * links;
    // block is the number of entries before the current block. With 10 entries and 10 links, start
    // 101 gives 100 and start 91 gives 0. start is expected to be the first entry of a page: 1,
    // 11, 21.
    int block = start / block_size * block_size;
    page_write("Pages: ");
    // Leads to the first page of the previous block: from block 200 the link goes to entry 101.
    if (start / block_size > 0) print_list_link(page_name, user_id, block - (block_size - 1), "&lt;&lt;");
    int shown = 0;
    for (int k = 0; k < links; ++k) {
        int index = block + 1 + page_size * k;
        // Turns a first entry into its page number: with 10 a page, entry 121 is on page 13.
        int number = (index - 1) / page_size + 1;
        if (number > pages) break;
        ++shown;
        // The current page is bold and not a link; a start that is not the first entry of a page
        // matches no number.
        if (index == start) page_write("<b>" + std::to_string(number) + "</b>&nbsp;\n");
        else print_list_link(page_name, user_id, index, std::to_string(number));
    }
    // The next block is offered only when this one is full and entries follow it: in the first
    // block of 100, a total of 100 gives no link and 101 gives one to entry 101.
    if (shown == links && total > block + block_size)
        print_list_link(page_name, user_id, block + block_size + 1, "&gt;&gt;");
}

}  // namespace

void print_page_bar(int pages, std::string_view search, std::string_view page_name, int start, int total,
                    int user_id, bar_links links) {
    if (pages < 2) return;
    constexpr int block_size = entries_per_page * pages_per_block;
    // Start 1 gives page 1 and start 11 gives page 2; the literal 10 has to stay equal to
    // entries_per_page.
    page_write("Page " + std::to_string((start + 10) / 10) + " of " + std::to_string(pages) + "&nbsp;&nbsp;\n");
    int block = start / block_size * block_size;
    // Past the first block, one link returns to entry 1 and another to the start of the previous
    // block.
    if (start / block_size > 0) {
        print_bar_link(links, page_name, user_id, search, 1, "&lt;&lt; First");
        print_bar_link(links, page_name, user_id, search, block - (block_size - 1), "&lt;");
    }
    int shown = 0;
    for (int k = 0; k < pages_per_block; ++k) {
        int index = block + 1 + entries_per_page * k;
        int number = (index - 1) / entries_per_page + 1;
        if (number > pages) break;
        ++shown;
        if (index == start) page_write("<b>" + std::to_string(number) + "</b>&nbsp;\n");
        else print_bar_link(links, page_name, user_id, search, index, std::to_string(number));
    }
    if (shown == pages_per_block && total > block + block_size) {
        print_bar_link(links, page_name, user_id, search, block + block_size + 1, "&gt;");
        // The first entry of the last page: 23 pages give 230 - 9 = 221.
        print_bar_link(links, page_name, user_id, search, pages * entries_per_page - 9, "Last &gt;&gt;");
    }
    page_write("<input type=\"text\" name=\"pg_no\" id=\"pg_no\" size=\"4\">\n");
    page_write("<input type=\"button\" value=\"Go\" onclick=\"submitpg('" + std::string(page_name) + "?" +
               std::to_string(user_id) + "','");
    // The search text stands in a single-quoted script string inside the onclick attribute, hence
    // the double escape.
    page_write(attribute_js(search));
    page_write("',this)\">\n");
    page_write("<input type=\"hidden\" name=\"max_pg_no\" id=\"max_pg_no\" value=\"" + std::to_string(pages) + "\">\n");
}

void print_list_page_bar(int pages, std::string_view, std::string_view page_name, int start, int total,
                         int user_id) {
    // These links carry no search text, so that parameter is unnamed and kept only in the
    // signature.
    print_list_bar(pages, page_name, start, total, user_id, entries_per_page, pages_per_block);
}

void print_trigger_page_bar(int pages, std::string_view, std::string_view page_name, int start, int total,
                            int user_id) {
    constexpr int trigger_page_size = 5;
    // Five pages of five entries make a block of 25, so start 26 shows the numbers 6 to 10 as far
    // as pages exist.
    print_list_bar(pages, page_name, start, total, user_id, trigger_page_size, trigger_page_size);
}
