// One request of the web server: the page table's page arguments, the HTTP send API, and the
// program's start.
#include "web/pagefill/pagefill.h"

#include "common/cgi_common_api/command_client.h"
#include "common/cgi_common_api/form_decode.h"
#include "common/cgi_common_api/web_session.h"

#include <cstdio>

namespace {

// How many query fields a page takes into its suffix.
enum class field_rule {
    exactly_1,
    exactly_2,
    exactly_3,
    one_or_more,   // 1 or more: the first only
    group_page,    // 1: the first; 2 or more: the first two
};

struct page_row {
    std::string_view page;
    field_rule rule;
};

// The page table, in the order of testing.
constexpr page_row page_table[] = {
    {"/dhcpRange.html", field_rule::exactly_2},
    {"/vpnIkeEdit.html", field_rule::exactly_1},
    {"/vpnManualEdit.html", field_rule::exactly_1},
    {"/proxyURLEdit.html", field_rule::exactly_1},
    {"/smsPhone.html", field_rule::exactly_2},
    {"/viewPhoneBook.html", field_rule::exactly_2},
    {"/viewPhone.html", field_rule::exactly_2},
    {"/viewPhAuthusrs.html", field_rule::exactly_2},
    {"/viewDescription.html", field_rule::exactly_1},
    {"/smsEditno.html", field_rule::exactly_1},
    {"/viewGrp.html", field_rule::group_page},
    {"/smsGroups.html", field_rule::exactly_2},
    {"/smsEditgrp.html", field_rule::exactly_2},
    {"/smsUsers.html", field_rule::exactly_1},
    {"/smsIntlmsg.html", field_rule::exactly_1},
    {"/smsInbox.html", field_rule::exactly_1},
    {"/lbdetails.html", field_rule::one_or_more},
    {"/smsSent.html", field_rule::exactly_1},
    {"/trigPreconfsms.html", field_rule::exactly_1},
    {"/viewPreconfsms.html", field_rule::exactly_1},
    {"/trigSms.html", field_rule::exactly_1},
    {"/trigPreconfedit.html", field_rule::exactly_1},
    {"/trigAuthlist.html", field_rule::exactly_1},
    {"/viewAuthlist.html", field_rule::one_or_more},
    {"/statsAndLogsdhcpIPs.html", field_rule::exactly_3},
    {"/trigSmsedit.html", field_rule::exactly_1},
    {"/trigTriggers.html", field_rule::exactly_1},
    {"/statsAndLogsPPTPHistOfCall.html", field_rule::exactly_1},
};

// How many of the fields the rule appends (0: none).
std::size_t appended_fields(field_rule rule, std::size_t count) {
    switch (rule) {
    case field_rule::exactly_1: return count == 1 ? 1 : 0;
    case field_rule::exactly_2: return count == 2 ? 2 : 0;
    case field_rule::exactly_3: return count == 3 ? 3 : 0;
    case field_rule::one_or_more: return count >= 1 ? 1 : 0;
    case field_rule::group_page: return std::min<std::size_t>(count, 2);
    }
    return 0;
}

// The value of the named field of a query text ("name=value&..."), decoded.
std::string query_field(std::string query, std::string_view name) {
    while (!query.empty()) {
        std::string word = makeword(query, '&');
        std::string field = makeword(word, '=');
        plustospace(field);
        unescape_url(field);
        if (field != name) continue;
        plustospace(word);
        unescape_url(word);
        return word;
    }
    return {};
}

}  // namespace

bool fill_page_args(std::string_view path, std::span<char* const> fields) {
    for (const page_row& row : page_table) {
        if (path.find(row.page) == std::string_view::npos) continue;
        std::size_t used = appended_fields(row.rule, fields.size());
        std::string suffix;
        if (used > 0) suffix = " ";
        for (std::size_t i = 0; i < used; ++i) {
            suffix += fields[i];
            suffix += ' ';
        }
        // Arguments that do not fit are not cut into other values: the page gets none.
        page().page_args_suffix = suffix.size() < page_args_suffix_size ? suffix : std::string();
        return true;
    }
    return false;
}

bool run_send_api(std::string_view query) {
    std::string text(query);
    std::string user = query_field(text, "user");
    std::string password = query_field(text, "passwd");
    bool admin = authenticate_user(user, password) == 1;
    if (!admin && configured_user_level(user, password) == 0) return false;
    std::string command = "send-sms " + text;
    // A command cut short would send another message: an over-long one is not sent.
    if (command.size() >= send_command_size) return false;
    command_ports ports;
    ports.config = page().config_port;
    ports.sms = page().sms_port;
    cli_set_parameter(std::move(command), ports);
    return true;
}

int pagefill_main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("Error: Too few argument(s)\n");
        std::printf("Usage: pagefill <source.html> [...]\n");
        return 0;
    }
    load_wifi_subnet_flag();
    init_model_info(page().model);
    std::string_view path = argv[1];
    bool listed = fill_page_args(path, std::span<char* const>(argv + 2, static_cast<std::size_t>(argc - 2)));
    if (!listed && path.find("/sendmsg") != std::string_view::npos) {
        run_send_api(argc > 2 ? argv[2] : "");
        return 0;
    }
    render_page(argv[1]);
    std::fflush(page().out);
    return 0;
}
