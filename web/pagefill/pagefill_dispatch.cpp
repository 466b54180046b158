// The "webscript" keyword dispatch and the two model keywords.
#include "web/pagefill/pagefill.h"

#include "common/split_command_words.h"

#include <array>
#include <cstring>

namespace {

// One entry of the dispatch table. The keyword views a string literal, so the table can be
// constexpr and needs no set-up before the first marker.
struct keyword_row {
    std::string_view keyword;
    // False asks for the whole keyword to be equal, true accepts anything that begins with the
    // text. Set it with care on short keywords: "group" as a prefix would also take "group_list"
    // and "group_display" if its row came before theirs.
    bool prefix;
    page_generator generator;
};

// The keyword table, in the order of comparison; prefix rows match any keyword that begins
// with their text.
constexpr keyword_row keyword_table[] = {
    {"network", false, gen_network},
    {"service", false, gen_service},
    {"networklist", false, gen_networklist},
    {"servicelist", false, gen_servicelist},
    {"service_type_array", false, gen_service_type_array},
    {"admin_networks", false, gen_admin_networks},
    {"admin_emailid", false, gen_admin_emailid},
    {"packetfilter_rules_display", false, gen_packetfilter_rules_display},
    {"packetfilter", false, gen_packetfilter},
    {"adv_packetfilter", false, gen_adv_packetfilter},
    {"snat", false, gen_snat},
    {"dnat", false, gen_dnat},
    {"masquerade", false, gen_masquerade},
    {"route", false, gen_route},
    {"dhcpserver", false, gen_dhcpserver},
    {"dhcprange", false, gen_dhcprange},
    {"dhcp_fixed_address", false, gen_dhcp_fixed_address},
    {"ipsec", false, gen_ipsec},
    {"ipsec_conn_name", false, gen_ipsec_conn_name},
    {"ping", false, gen_ping},
    {"traceroute", false, gen_traceroute},
    {"http_proxy_url_dropdown", false, gen_http_proxy_url_dropdown},
    {"http_proxy_url_list", false, gen_http_proxy_url_list},
    {"http_proxy_domain_list", false, gen_http_proxy_domain_list},
    {"http_proxy_available_hosts", false, gen_http_proxy_available_hosts},
    {"http_proxy_filter_table", false, gen_http_proxy_filter_table},
    {"http_proxy_url_list_name", false, gen_http_proxy_url_list_name},
    {"interface", false, gen_interface},
    {"interfacelist", false, gen_interfacelist},
    {"pptpuser", false, gen_pptpuser},
    {"networklist_wointerface", false, gen_networklist_wointerface},
    {"confFileName", false, gen_confFileName},
    {"get_csv_file", false, gen_get_csv_file},
    {"get_csv_file_name", false, gen_get_csv_file_name},
    {"pkt_filter_log", false, gen_pkt_filter_log},
    {"modelno", false, gen_modelno},
    {"model_info", false, gen_model_info},
    {"interface_info", false, gen_interface_info},
    {"product_info", false, gen_product_info},
    {"system_info", false, gen_system_info},
    {"pptpliveconn", false, gen_pptpliveconn},
    {"pptphistdate", false, gen_pptphistdate},
    {"pptphistcall", false, gen_pptphistcall},
    {"dhcp_live_log_subnet", false, gen_dhcp_live_log_subnet},
    {"dhcp_live_log_fixed", false, gen_dhcp_live_log_fixed},
    {"dhcp_live_log_range", false, gen_dhcp_live_log_range},
    {"ipsec_live_log", false, gen_ipsec_live_log},
    {"ipsec_conn_stats", false, gen_ipsec_conn_stats},
    {"pppdbk_initstring", false, gen_pppdbk_initstring},
    {"pppdbk_greater_baud", false, gen_pppdbk_greater_baud},
    {"admin_email_notify", false, gen_admin_email_notify},
    {"logs", false, gen_logs},
    {"redirect", false, gen_redirect},
    {"ip-redirect", false, gen_ip_redirect},
    {"http_access", false, gen_http_access},
    {"wlanacl", false, gen_wlanacl},
    {"wifi-ap-client-status", false, gen_wifi_ap_client_status},
    {"phone_book", false, gen_phone_book},
    {"allowednetworks", false, gen_allowednetworks},
    {"phone_book_name", false, gen_phone_book_name},
    {"international-dialing", false, gen_international_dialing},
    {"auth_list_broadcast", false, gen_auth_list_broadcast},
    {"phone_book_edit", false, gen_phone_book_edit},
    {"sms_users", false, gen_sms_users},
    {"group_list", false, gen_group_list},
    {"group", false, gen_group},
    {"phone_book_list", false, gen_phone_book_list},
    {"phone_book_display", false, gen_phone_book_display},
    {"phone_book_display_add", false, gen_phone_book_display_add},
    {"phone_book_display_authusr", false, gen_phone_book_display_authusr},
    {"sms_trigger_list", false, gen_sms_trigger_list},
    {"edit_broadcast_trigger", false, gen_edit_broadcast_trigger},
    {"group_display", false, gen_group_display},
    {"get_sms_inbox", false, gen_get_sms_inbox},
    {"get_sms_outbox", false, gen_get_sms_outbox},
    {"auth_users_list", false, gen_auth_users_list},
    {"pre_conf_sms", false, gen_pre_conf_sms},
    {"edit_pre_conf_sms", false, gen_edit_pre_conf_sms},
    {"action_triggers_list", false, gen_action_triggers_list},
    {"sms_stats", false, gen_sms_stats},
    {"job_stats", true, gen_job_stats},
    {"lb_ldjob_stats", true, gen_lb_ldjob_stats},
    {"signal_display", false, gen_signal_display},
    {"totSentMsg", false, gen_totSentMsg},
    {"pop_up_pre_conf_sms", false, gen_pop_up_pre_conf_sms},
    {"csv_format_file", false, gen_csv_format_file},
    {"csv_format_file_status", false, gen_csv_format_file_status},
    {"disp_smssend", false, gen_disp_smssend},
    {"disp_smsinbox", false, gen_disp_smsinbox},
    {"disp_smsoutbox", false, gen_disp_smsoutbox},
    {"pop_auth_list", false, gen_pop_auth_list},
    {"check_user_level", false, gen_check_user_level},
    {"disp_homepage", false, gen_disp_homepage},
    {"lb_slave_config", false, gen_lb_slave_config},
    {"existing_ips", false, gen_existing_ips},
};

}  // namespace

// Walks the table from the top and returns the first match, so row order matters once prefix rows
// are involved. A longer keyword that begins with "job_stats" and needs its own generator must
// stand above that row. As the table is, no later row begins with either prefix text.
page_generator find_generator(std::string_view keyword) {
    for (const keyword_row& row : keyword_table) {
        // For "job_stats_x" the prefix row "job_stats" matches; for "logs_x" the exact row "logs"
        // does not, and the search runs on to the end.
        if (row.prefix ? keyword.starts_with(row.keyword) : keyword == row.keyword) return row.generator;
    }
    return nullptr;
}

// The marker is passed as a writable buffer, so a caller should not rely on its text being
// unchanged afterwards. The fixed span size ties callers to a table of webscript_word_count
// entries.
int split_webscript(char* marker, std::span<char*, webscript_word_count> words) {
    return split_command_words(marker, words);
}

// Splits the marker, looks up word 1 and calls the generator found. The suffix parameter has no
// name because its text already stands in the marker and is split along with the other words.
void run_webscript(char* marker, std::string_view) {
    // The braces set every entry to null, so the table holds no stray pointers before the split.
    std::array<char*, webscript_word_count> words{};
    int count = split_webscript(marker, words);
    // With fewer than two words there is no keyword, and building a string_view from a null
    // words[1] would be undefined behaviour.
    if (count < 2) return;
    page_generator generator = find_generator(words[1]);
    // An unknown keyword leaves the page without output for that marker and reports no error. The
    // word table is local to this call, so a generator must copy any argument it wants to keep.
    if (generator != nullptr) generator(count, words.data());
}

// Takes no arguments and ignores extra ones. to_string prints the edition as a decimal number, so
// the text needs no escaping.
void gen_modelno(int, char**) {
    page_write(std::to_string(page().model.edition));
}

// Answers "1" or "0" about the WLAN. On a WLAN model whose subnet flag is 0, "wireless" prints "1"
// and "wifi-independant" prints "0"; without a WLAN both print "0". The item must match letter for
// letter, so changing a spelling here means changing the templates that use it.
void gen_model_info(int count, char** words) {
    // The item is word 2, so it is there from count 3 on.
    if (count < 3) return;
    std::string_view item = words[2];
    bool wlan = page().model.wlan == 1;
    if (item == "wireless") {
        page_write(wlan ? "1" : "0");
    } else if (item == "wifi-independant") {
        // && binds tighter than ?:, so both conditions together choose the digit. The test is the
        // same as in wlan_own_subnet.
        page_write(wlan && page().wifi_subnet_flag == 1 ? "1" : "0");
    }
}
