// The SMS pages' channel client, user id and paging bars.
#include "web/pagefill/sms_pages.h"

#include "common/config_file.h"
#include "common/loopback_socket.h"
#include "common/udp_client.h"
#include "web/pagefill/pagefill.h"

#include <cctype>
#include <climits>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One paging bar: page_size entries a page, links page links a block.
void print_page_links(int pages, std::string_view page_name, int start, int total, int user_id, int page_size,
                      int links) {
    if (pages < 2) return;
    const int block_size = page_size * links;
    const int block = (start / block_size) * block_size;
    const std::string prefix = std::string(page_name) + "?" + std::to_string(user_id) + "&";
    auto link = [&](int to, std::string_view label) {
        page_write("<a href=\"" + prefix + std::to_string(to) + "\">");
        page_write(label);
        page_write("</a>&nbsp;");
    };
    page_write("<table width=\"100%\"><tr><td class=\"normal\" align=\"center\">Pages:&nbsp;");
    if (start / block_size > 0) link(block - block_size + 1, "&lt;&lt;");
    int k = 0;
    for (; k < links; ++k) {
        int index = block + 1 + page_size * k;
        int number = (index - 1) / page_size + 1;
        if (number > pages) break;
        if (index == start) page_write("<b>" + std::to_string(number) + "</b>&nbsp;");
        else link(index, std::to_string(number));
    }
    if (k == links && total > block + block_size) link(block + block_size + 1, "&gt;&gt;");
    page_write("</td></tr></table>\n");
}

}  // namespace

std::optional<std::string> sms_server_query(std::string_view command) {
    int fd = udp_client_open(page().sms_port);
    if (fd < 0) return std::nullopt;
    // Connected, so a server that is not running answers at once with an error, not never.
    sockaddr_in server = loopback_address(page().sms_port);
    connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    udp_client_send(std::to_string(command.size()), fd);
    std::string reply = udp_client_request(command, fd);
    close(fd);
    return reply;
}

int page_number(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > INT_MAX) {
            value = static_cast<long long>(INT_MAX) + 1;
            break;
        }
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int page_user_id(const std::string& path) {
    std::string value;
    if (get_config_value(path, "id", value) == 0) return 0;
    return page_number(value.substr(0, 49));
}

int page_start(int count, char** words, int index) {
    int start = count > index ? page_number(words[index]) : 0;
    return start < 1 ? 1 : start;
}

void print_list_page_bar(int pages, std::string_view, std::string_view page_name, int start, int total,
                         int user_id) {
    print_page_links(pages, page_name, start, total, user_id, 10, 10);
}

void print_trigger_page_bar(int pages, std::string_view, std::string_view page_name, int start, int total,
                            int user_id) {
    print_page_links(pages, page_name, start, total, user_id, 5, 5);
}
