// The generators of the "webscript" markers. Each takes the word count and the word table
// (word 0 "webscript", word 1 the keyword, then the arguments) and prints its text to the page.
// Each family's code lives in web/pagefill/gen_<family>.cpp; until built, its stand-ins live in
// web/pagefill/stubs/.
#pragma once

using page_generator = void (*)(int count, char** words);

// network and firewall (gen_network.cpp)
void gen_network(int count, char** words);
// run_webscript calls a generator with a count of at least 2, so words[1] can be read without a
// check, but words[2] needs count > 2. The marker "webscript service" arrives with count 2 and no
// argument.
void gen_service(int count, char** words);
void gen_networklist(int count, char** words);
void gen_servicelist(int count, char** words);
// The keyword begins with "service", yet the marker does not land in gen_service: that row of the
// dispatch table asks for the whole word to be equal.
void gen_service_type_array(int count, char** words);
void gen_packetfilter(int count, char** words);
void gen_adv_packetfilter(int count, char** words);
void gen_snat(int count, char** words);
void gen_dnat(int count, char** words);
void gen_masquerade(int count, char** words);
void gen_route(int count, char** words);
void gen_http_proxy_url_dropdown(int count, char** words);
void gen_http_proxy_url_list(int count, char** words);
void gen_http_proxy_domain_list(int count, char** words);
void gen_http_proxy_available_hosts(int count, char** words);
void gen_http_proxy_filter_table(int count, char** words);
// The row for "http_proxy_url_list" stands earlier in the keyword table and is a beginning of this
// keyword. Whole-word comparison lets the search go past it; turning that row into a prefix row
// would cut this generator off.
void gen_http_proxy_url_list_name(int count, char** words);
void gen_interface(int count, char** words);
void gen_interfacelist(int count, char** words);
// Like gen_networklist, this has an exact row, so "networklist_wointerface" does not end at the
// earlier "networklist" row.
void gen_networklist_wointerface(int count, char** words);
void gen_pppdbk_initstring(int count, char** words);
void gen_pppdbk_greater_baud(int count, char** words);
void gen_wlanacl(int count, char** words);

// administration and remote access (gen_admin.cpp)
void gen_admin_networks(int count, char** words);
void gen_admin_emailid(int count, char** words);
// Keywords are compared byte by byte, so capitals count: "confFileName" finds this generator and
// "conffilename" finds no row and prints nothing.
void gen_confFileName(int count, char** words);
void gen_admin_email_notify(int count, char** words);
void gen_redirect(int count, char** words);
// Templates reach this with a hyphen, "ip-redirect". The function's own spelling with an
// underscore matches no row.
void gen_ip_redirect(int count, char** words);
void gen_http_access(int count, char** words);
void gen_allowednetworks(int count, char** words);

// status, statistics, logs and diagnostics (gen_status.cpp)
void gen_packetfilter_rules_display(int count, char** words);
// The word table holds ten words, two of which are "webscript" and the keyword, which leaves room
// for at most eight arguments.
void gen_ping(int count, char** words);
void gen_traceroute(int count, char** words);
void gen_pkt_filter_log(int count, char** words);
void gen_interface_info(int count, char** words);
void gen_product_info(int count, char** words);
void gen_system_info(int count, char** words);
void gen_logs(int count, char** words);
// The keyword is written with hyphens throughout, "wifi-ap-client-status", unlike most of its
// neighbours; "international-dialing" follows the same spelling.
void gen_wifi_ap_client_status(int count, char** words);

// DHCP server (gen_dhcp.cpp)
void gen_dhcpserver(int count, char** words);
void gen_dhcprange(int count, char** words);
void gen_dhcp_fixed_address(int count, char** words);
void gen_dhcp_live_log_subnet(int count, char** words);
void gen_dhcp_live_log_fixed(int count, char** words);
void gen_dhcp_live_log_range(int count, char** words);

// VPN (gen_vpn.cpp)
void gen_ipsec(int count, char** words);
void gen_ipsec_conn_name(int count, char** words);
void gen_pptpuser(int count, char** words);
void gen_pptpliveconn(int count, char** words);
void gen_pptphistdate(int count, char** words);
void gen_pptphistcall(int count, char** words);
void gen_ipsec_live_log(int count, char** words);
void gen_ipsec_conn_stats(int count, char** words);

// SMS page headers, user level, modem status and CSV (gen_smsheaders.cpp)
void gen_get_csv_file(int count, char** words);
void gen_get_csv_file_name(int count, char** words);
void gen_signal_display(int count, char** words);
void gen_totSentMsg(int count, char** words);
void gen_csv_format_file(int count, char** words);
void gen_csv_format_file_status(int count, char** words);
void gen_disp_smssend(int count, char** words);
void gen_disp_smsinbox(int count, char** words);
void gen_disp_smsoutbox(int count, char** words);
void gen_check_user_level(int count, char** words);
void gen_disp_homepage(int count, char** words);

// address book and groups (gen_phonebook.cpp)
void gen_phone_book(int count, char** words);
void gen_phone_book_name(int count, char** words);
void gen_phone_book_edit(int count, char** words);
void gen_group_list(int count, char** words);
// Exact matching keeps "group" apart from "group_list" and "group_display", so this runs for the
// bare word.
void gen_group(int count, char** words);
void gen_phone_book_list(int count, char** words);
void gen_phone_book_display(int count, char** words);
void gen_phone_book_display_add(int count, char** words);
void gen_phone_book_display_authusr(int count, char** words);
void gen_group_display(int count, char** words);

// inbox, outbox, SMS users, statistics and load balancer (gen_smsboxes.cpp)
void gen_international_dialing(int count, char** words);
void gen_sms_users(int count, char** words);
void gen_get_sms_inbox(int count, char** words);
void gen_get_sms_outbox(int count, char** words);
void gen_sms_stats(int count, char** words);
// This is a prefix row: "job_stats" and a longer keyword such as "job_stats_x" both arrive here.
// words[1] still holds the keyword as the marker wrote it, so the generator can tell the forms
// apart.
void gen_job_stats(int count, char** words);
// Also a prefix row. The "job_stats" row before it does not catch this keyword, because a prefix
// is compared from the first character and "lb_ldjob_stats" starts with "lb".
void gen_lb_ldjob_stats(int count, char** words);
void gen_lb_slave_config(int count, char** words);
void gen_existing_ips(int count, char** words);

// triggers and authentication lists (gen_triggers.cpp)
void gen_auth_list_broadcast(int count, char** words);
void gen_sms_trigger_list(int count, char** words);
void gen_edit_broadcast_trigger(int count, char** words);
void gen_auth_users_list(int count, char** words);
void gen_pre_conf_sms(int count, char** words);
void gen_edit_pre_conf_sms(int count, char** words);
void gen_action_triggers_list(int count, char** words);
void gen_pop_up_pre_conf_sms(int count, char** words);
void gen_pop_auth_list(int count, char** words);

// Model keywords, in the dispatch.
void gen_modelno(int count, char** words);
// Needs an item name in words[2]; with no item, or one it does not know, it prints nothing.
void gen_model_info(int count, char** words);
