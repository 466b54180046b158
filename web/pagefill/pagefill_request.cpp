// One request of the web server: the page table's page arguments, the HTTP send API, and the
// program's start.
#include "web/pagefill/pagefill.h"

#include "common/cgi_common_api/command_client.h"
#include "common/cgi_common_api/form_decode.h"
#include "common/cgi_common_api/send_request.h"
#include "common/cgi_common_api/web_session.h"
#include "common/config_file.h"

#include <cstdio>
#include <map>
#include <optional>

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

// A page argument that stays one word of a command: not empty, no blank or control byte, no
// list separator.
bool is_page_word(std::string_view field) {
    if (field.empty() || field.find("^|^") != std::string_view::npos || field.find("]|[") != std::string_view::npos)
        return false;
    for (char c : field)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    return true;
}

// The fields of the send API's query: name and value at the first '=', a later field of a name
// overwriting an earlier one. Values are decoded as form values, except "to", whose '+' is the
// international prefix. Nothing when a value would decode to a NUL.
std::optional<std::map<std::string, std::string>> api_fields(std::string query) {
    std::map<std::string, std::string> fields;
    while (!query.empty()) {
        std::string value = makeword(query, '&');
        std::string name = makeword(value, '=');
        plustospace(name);
        unescape_url(name);
        if (value.find("%00") != std::string::npos) return std::nullopt;
        if (name != "to") plustospace(value);
        unescape_url(value);
        fields[name] = value;
    }
    return fields;
}

bool has_control_byte(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// The numbers of "to": the runs between double quotes, commas and blanks, each ended by the
// list separator. Nothing when there is none or one is too long or holds a control byte.
std::optional<std::string> api_number_list(std::string_view to) {
    std::string list;
    std::size_t at = 0;
    while (at < to.size()) {
        std::size_t start = to.find_first_not_of("\", ", at);
        if (start == std::string_view::npos) break;
        std::size_t end = std::min(to.find_first_of("\", ", start), to.size());
        std::string_view item = to.substr(start, end - start);
        if (item.size() > max_api_number_length || has_control_byte(item)) return std::nullopt;
        list += std::string(item) + "^|^";
        at = end;
    }
    if (list.empty()) return std::nullopt;
    return list;
}

bool api_enabled() {
    std::string status;
    return get_config_value(api_conf_path, "api-status", status) == 1 && status == "enable";
}

}  // namespace

bool fill_page_args(std::string_view path, std::span<char* const> fields) {
    for (const page_row& row : page_table) {
        if (path.find(row.page) == std::string_view::npos) continue;
        std::size_t used = appended_fields(row.rule, fields.size());
        std::string suffix;
        if (used > 0) suffix = " ";
        bool words = true;
        for (std::size_t i = 0; i < used; ++i) {
            words = words && is_page_word(fields[i]);
            suffix += fields[i];
            suffix += ' ';
        }
        // Each argument is one word of the commands: one that would split into more words, or
        // arguments that do not fit, give the page none.
        page().page_args_suffix = words && suffix.size() < page_args_suffix_size ? suffix : std::string();
        return true;
    }
    return false;
}

send_api_exit run_send_api(std::string_view query) {
    if (!api_enabled() || query.empty()) return send_api_refused;
    std::optional<std::map<std::string, std::string>> fields = api_fields(std::string(query));
    if (!fields) return send_api_refused;
    for (const char* name : {"user", "passwd", "to", "text"})
        if (!fields->contains(name)) return send_api_refused;
    const std::string& user = fields->at("user");
    const std::string& password = fields->at("passwd");
    if (user.size() > send_request_user_size - 1) return send_api_refused;
    if (authenticate_user(user, password) != 1) {
        int level = configured_user_level(user, password);
        if (level != 1 && level != 2) return send_api_refused;
    }
    send_request request;
    request.user = user;
    for (char c : fields->at("text"))
        if (c != '\r') request.text.push_back(c);
    if (request.text.size() > send_request_text_size) return send_api_refused;
    request.numbers = api_number_list(fields->at("to"));
    if (!request.numbers) return send_api_refused;
    request.names = "";
    request.groups = "";
    return hand_over_send_request(request, page().sms_port) ? send_api_sent : send_api_not_taken;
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
    if (!listed && path.find("/sendmsg") != std::string_view::npos) return run_send_api(argc > 2 ? argv[2] : "");
    render_page(argv[1]);
    std::fflush(page().out);
    return 0;
}
