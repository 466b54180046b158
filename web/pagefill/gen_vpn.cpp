// The VPN pages: the IPsec connection table, the live IPsec connections and their traffic
// (gathered from the IPsec tool's output on every view into "/var/run/ipsec_stats"), the PPTP
// users, the live PPTP calls with their byte counts and the PPTP call history by date.
#include "web/pagefill/generators.h"
#include "web/pagefill/network_page_support.h"
#include "web/pagefill/pagefill.h"

#include "common/file_replace.h"
#include "common/ipsec_sections.h"
#include "common/runner.h"
#include "common/text_lines.h"

#include <cstdlib>
#include <unistd.h>

namespace {

// The statistics and live pages work from these files under "/var/run", while the connection table
// of gen_ipsec reads ipsec_connections_path.
constexpr const char* live_connections_path = "/var/run/ipsecfiles/ipsec.connections";
constexpr const char* live_conf_path = "/var/run/ipsecfiles/ipsec.conf";
constexpr const char* liveconn_path = "/var/run/ipsecfiles/ipsec.liveconn";
constexpr const char* ipsec_stats_path = "/var/run/ipsec_stats";
constexpr const char* ipsec_tool = "/sbin/ipsec";
constexpr const char* status_output_path = "/var/tmp/ipsec_stat1";
constexpr const char* spi_output_path = "/var/tmp/ipsec_stat3";

constexpr const char* pptp_secrets_path = "/var/config/chap-secrets.pptp";
constexpr const char* pptp_live_path = "/var/run/pptpliveconn";
constexpr const char* pptp_live_stats_path = "/var/run/pptplivestats";
constexpr const char* pptp_stats_tool = "/sbin/pptpstats";
constexpr const char* pptp_history_path = "/var/pptpd/pptphistory";

constexpr std::size_t history_dates_shown = 31;

// The lines a tool prints, kept in its output file; none when it prints nothing or fails.
std::vector<std::string> tool_output(const std::vector<std::string>& argv, const std::string& output_path) {
    // The old output goes first. If the tool then fails to start, there is no file to read and the
    // result is empty instead of the lines of an earlier run.
    unlink(output_path.c_str());
    run_options options;
    options.stdout_path = output_path;
    run_command(argv, options);
    return read_lines(output_path).value_or(std::vector<std::string>{});
}

// The number after the word and one more character (as in "bytes(123,"), or "0".
std::string count_after(const std::string& line, std::string_view word) {
    // In "bytes(123,4" the word is found at 0, at moves to 0 + 5 + 1 = 6, and the digits from
    // there give "123".
    std::size_t at = line.find(word);
    if (at == std::string::npos) return "0";
    at += word.size() + 1;
    std::size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    // Also covers a line that ends with the word: at is then one past the line's size, where
    // substr would throw.
    if (end == at) return "0";
    return line.substr(at, end - at);
}

unsigned long long as_count(const std::string& text) {
    // A text without a leading number counts as 0, and one too large for the type gives its
    // greatest value.
    return std::strtoull(text.c_str(), nullptr, 10);
}

// One view's gathering of the security associations' traffic; each tool runs at most once.
class ipsec_stats_builder {
public:
    void build() {
        for (const std::vector<std::string>& fields : file_field_rows(liveconn_path, ':', 1)) {
            const std::string& name = fields[0];
            if (name.empty()) continue;
            std::string keying;
            // Field 2 tells how the connection is keyed: "i" means IKE, and any other text, also
            // an empty one, is taken as manual.
            ipsec_connection_field(live_connections_path, name, 2, keying);
            if (keying == "i") {
                ike_sa_stats(name);
            } else {
                std::string spi, left, right;
                ipsec_conf_get(live_conf_path, ipsec_conn_section, name, "spi", spi);
                ipsec_conf_get(live_conf_path, ipsec_conn_section, name, "left", left);
                ipsec_conf_get(live_conf_path, ipsec_conn_section, name, "right", right);
                // A manual connection has one SPI for both directions, so its two SAs differ in
                // the end named after the "@". Pair 0 marks them as complete SA texts.
                record_sa_stats(name, "esp" + spi + "@" + left, "esp" + spi + "@" + right, 0);
            }
        }
    }

private:
    // The SA pairs of an IKE connection, from the lines of the status output that name it.
    void ike_sa_stats(const std::string& name) {
        // The optional tells "not run yet" from "ran and printed nothing", so a tool without
        // output is not started again for the next connection.
        if (!status_) status_ = tool_output({ipsec_tool, "auto", "--status"}, status_output_path);
        int pair = 0;
        for (const std::string& line : *status_) {
            if (line.find(name) == std::string::npos || line.find("esp.") == std::string::npos) continue;
            std::size_t first = line.find("esp.");
            // The search starts behind the first "esp." so that it finds the second one. From
            // "esp.1a@L esp.2b@R" the SPIs are "1a" and "2b".
            std::size_t second = line.find("esp.", first + 4);
            if (second == std::string::npos) break;
            // The counter is raised before it is passed, so the first pair is 1. record_sa_stats
            // relies on that to replace the line of the previous view.
            record_sa_stats(name, spi_at(line, first + 4), spi_at(line, second + 4), ++pair);
        }
    }

    static std::string spi_at(const std::string& line, std::size_t at) {
        // Without an "@" the length comes out larger than what is left of the line, and substr
        // then returns the rest.
        return line.substr(at, line.find('@', at) - at);
    }

    // Packets and bytes of one SA: an SPI of an IKE pair (pair above 0) or a manual SA text.
    std::pair<std::string, std::string> sa_traffic(const std::string& sa, int pair) {
        if (!spi_) spi_ = tool_output({ipsec_tool, "spi"}, spi_output_path);
        // The status output writes "esp.1a", the SPI listing "esp0x1a@". The closing "@" keeps 1a
        // from matching 1ab, and for a manual SA the space keeps an address from matching a longer
        // one that begins alike.
        std::string wanted = pair > 0 ? "esp0x" + sa + "@" : sa + " ";
        for (const std::string& line : *spi_) {
            if (line.find(wanted) == std::string::npos) continue;
            return {count_after(line, "packets"), count_after(line, "bytes")};
        }
        // An SA that is not listed counts as zero, so the statistics line still gets its four
        // numbers.
        return {"0", "0"};
    }

    // The connection's line of the statistics file: replaced for a manual connection or the
    // first IKE pair, added to for the further pairs.
    void record_sa_stats(const std::string& name, const std::string& first, const std::string& second, int pair) {
        auto [packets1, bytes1] = sa_traffic(first, pair);
        auto [packets2, bytes2] = sa_traffic(second, pair);
        std::vector<std::string> counts = {packets1, bytes1, packets2, bytes2};
        // The file is read anew in each call, because the previous pair's call may have just
        // written the line that this one adds to.
        std::optional<std::string> old_text = read_file_contents(ipsec_stats_path);
        std::string text;
        bool found = false;
        if (old_text) {
            for (const std::string& line : split_lines(*old_text)) {
                // The colon is part of the comparison, so "a" does not match the line of "ab".
                // Lines of other connections are copied unchanged and keep their order.
                if (!line.starts_with(name + ":")) {
                    text += line + "\n";
                    continue;
                }
                found = true;
                std::vector<std::string> line_counts = counts;
                std::vector<std::string> old_fields = split_at(line, ':');
                // If pair 1 left "x:10:1000:20:2000" and pair 2 counts 1, 100, 2 and 200, the line
                // becomes "x:11:1100:22:2200". Field 0 is the name, hence the i + 1.
                if (pair > 1 && old_fields.size() >= 5) {
                    for (std::size_t i = 0; i < 4; ++i)
                        line_counts[i] = std::to_string(as_count(old_fields[i + 1]) + as_count(counts[i]));
                }
                text += stats_line(name, line_counts);
            }
        }
        // Covers a connection seen for the first time and a file that does not exist yet.
        if (!found) text += stats_line(name, counts);
        replace_file_contents(ipsec_stats_path, text);
    }

    static std::string stats_line(const std::string& name, const std::vector<std::string>& counts) {
        return name + ":" + counts[0] + ":" + counts[1] + ":" + counts[2] + ":" + counts[3] + "\n";
    }

    // Both outputs live as long as the builder, which is one page view; the next view runs the
    // tools afresh.
    std::optional<std::vector<std::string>> status_;
    std::optional<std::vector<std::string>> spi_;
};

// The table stays open for the rows. The headings are written unescaped, so they have to be
// literals.
void print_table_start(const std::vector<std::string_view>& headings) {
    page_write("<TABLE border=\"0\" cellpadding=\"2\" cellspacing=\"1\" width=\"100%\">\n<tr>\n");
    for (std::string_view heading : headings) page_write("<th class=\"normal\">" + std::string(heading) + "</th>\n");
    page_write("</tr>\n");
}

// The cells are escaped here, so callers pass the plain texts.
void print_grey_row(const std::vector<std::string>& cells) {
    page_write("<tr bgcolor=\"#EEEEEE\">\n");
    for (const std::string& cell : cells) page_write("<td class=\"normal\"> " + html_escape(cell) + "</td>\n");
    print_row_end();
}

void print_table_message(std::size_t columns, std::string_view message) {
    page_write("<tr><td colspan=\"" + std::to_string(columns) + "\" class=\"normal\">" + std::string(message) +
               "</td></tr>\n");
}

// The zone an IPsec connection's local device stands for, the LAN device named as this unit's
// WLAN setting has it.
std::string local_zone(std::string device) {
    // The LAN goes by "br0" when the WLAN is bridged and by "eth1" otherwise. A connection saved
    // under the other setting still names the old device and is translated before the lookup.
    if (wlan_bridged() && device == "eth1") device = "br0";
    else if (!wlan_bridged() && device == "br0") device = "eth1";
    std::string zone;
    // A mapped name wins over the fixed zone; if there is neither, the device name itself is
    // shown.
    if (mapped_interface_name(device, zone) == 0) return zone;
    std::string_view fixed = device_zone(device);
    return fixed.empty() ? device : std::string(fixed);
}

bool connection_hidden(const std::string& zone, const std::string& local, const std::string& remote) {
    // WLAN connections are hidden while the WLAN has no subnet of its own, and WAN2 connections
    // unless the unit has two WAN ports.
    if (!wlan_own_subnet() &&
        (zone == "WLAN" || local == "WLAN" || local == "WLANInterface" || remote == "WLANInterface"))
        return true;
    return page().model.wan_ports != 2 &&
           (zone == "WAN2" || local == "WAN2" || local == "WAN2Interface" || remote == "WAN2Interface");
}

}  // namespace

void gen_ipsec(int, char**) {
    int n = 0;
    for (const std::vector<std::string>& fields : file_field_rows(ipsec_connections_path, ':', 8, true)) {
        const std::string& name = fields[0];
        std::string zone = local_zone(fields[4]);
        // Hidden connections do not advance n, so the statecheck indexes have no gaps. The row's
        // actions go by connection name and do not depend on n.
        if (connection_hidden(zone, fields[5], fields[6])) continue;
        print_row_start(n);
        print_cell(n, 0, "<input type=\"checkbox\" name=\"statecheck[" + std::to_string(n) + "]\"" +
                             (fields[1] == "e" ? " checked" : "") + " onclick=\"changeConnStatus(this,'" +
                             script_arg(name) + "')\">");
        print_cell(n, 1, html_escape(name));
        print_cell(n, 2, html_escape(zone));
        print_cell(n, 3, html_escape(fields[5]));
        print_cell(n, 4, html_escape(fields[6]));
        print_cell(n, 5, html_escape(fields[7]));
        print_cell(n, 6, page_link("Edit", fields[2] == "i" ? "vpnIkeEdit.html" : "vpnManualEdit.html", {name}));
        print_cell(n, 7, call_link("Delete", script_call("deleteConnection", {name})));
        print_row_end();
        ++n;
    }
}

void gen_ipsec_conn_name(int count, char** words) {
    print_page_argument(count, words);
}

void gen_ipsec_live_log(int, char**) {
    int n = 0;
    for (std::vector<std::string>& fields : file_field_rows(liveconn_path, ':', 5)) {
        // The status text is replaced in the row itself, which is why the loop takes it by
        // non-const reference.
        if (fields[1].starts_with("Connect")) fields[1] = "SNTP has not yet obtained a time";
        print_row_start(n);
        for (std::size_t i = 0; i < 5; ++i) page_write("<td class=\"normal12\"> " + html_escape(fields[i]) + "</td>");
        print_row_end();
        ++n;
    }
}

void gen_ipsec_conn_stats(int, char**) {
    // Has to finish before the loop below, which reads the file it writes.
    ipsec_stats_builder().build();
    int n = 0;
    for (const std::vector<std::string>& fields : file_field_rows(ipsec_stats_path, ':', 5)) {
        print_row_start(n);
        // The file holds packets and bytes of the first SA, then of the second. The table shows
        // both packet counts and then both byte counts.
        const std::size_t order[] = {0, 1, 3, 2, 4};
        for (int c = 0; c < 5; ++c) print_cell(n, c, html_escape(fields[order[c]]));
        print_row_end();
        ++n;
    }
}

void gen_pptpuser(int, char**) {
    for (const std::vector<std::string>& fields : file_field_rows(pptp_secrets_path, '\t', 1, true)) {
        if (fields[0].empty()) continue;
        // The address is the fourth column and may be missing, which is treated like an empty one.
        std::string address = fields.size() > 3 ? fields[3] : "";
        // An address of "*" stands for any address, so the name is shown alone; a fixed address is
        // added after a colon.
        print_option(address.empty() || address == "*" ? fields[0] : fields[0] + ":" + address);
    }
}

void gen_pptpliveconn(int, char**) {
    print_table_start({"Connect Time", "Interface Name", "User Name", "Local IP Address", "Remote IP Address",
                       "Bytes Recieved", "Bytes Sent"});
    bool any = false;
    for (const std::vector<std::string>& call : file_rows(pptp_live_path, 5)) {
        // The tool leaves its counts in this file. Removing it first keeps the counts of the
        // previous call out of this row if the tool writes nothing.
        unlink(pptp_live_stats_path);
        run_options quiet;
        quiet.discard_output = true;
        run_command({pptp_stats_tool, call[0]}, quiet);
        std::vector<std::vector<std::string>> stats = file_rows(pptp_live_stats_path, 2);
        // Without a result both byte cells stay blank, but the call is still listed.
        std::vector<std::string> counts = stats.empty() ? std::vector<std::string>{"", ""} : stats[0];
        unlink(pptp_live_stats_path);
        print_grey_row({call[2], call[0], call[1], call[3], call[4], counts[0], counts[1]});
        any = true;
    }
    // The 7 is the number of headings above and has to change with them.
    if (!any) print_table_message(7, "No Entries Found");
    page_write("</TABLE>\n");
}

void gen_pptphistdate(int, char**) {
    std::vector<std::string> dates;
    std::string previous;
    for (const std::vector<std::string>& call : file_rows(pptp_history_path, 3)) {
        // The text before the first slash is the date; without a slash the whole field is taken.
        std::string date = call[2].substr(0, call[2].find('/'));
        // Only neighbouring calls are compared, so each date is listed once as long as the history
        // keeps the calls of one day together.
        bool repeated = date == previous;
        previous = date;
        if (repeated) continue;
        dates.push_back(date);
        // The limit counts dates, not calls, starting from the beginning of the history file.
        if (dates.size() == history_dates_shown) break;
    }
    if (dates.empty()) {
        page_write("No History Of Calls");
        return;
    }
    page_write("<select name=\"SDate\" id=\"SDate\">\n");
    for (const std::string& date : dates) print_option(date);
    page_write("</select>\n<input type=\"button\" value=\"Show\" onclick=\"getHistCall()\">\n");
}

void gen_pptphistcall(int count, char** words) {
    if (count < 3) return;
    std::string_view date = words[2];
    print_table_start({"User Name", "IP Address", "Address Assigned", "Interface", "Start Time", "End Time",
                       "Bytes Recieved", "Bytes Sent"});
    bool any = false;
    for (const std::vector<std::string>& call : file_rows(pptp_history_path, 8)) {
        // The third field starts with the date, so a prefix test picks the calls of that day; an
        // empty date matches every call.
        if (!call[2].starts_with(date)) continue;
        // Puts the file's fields in the order of the headings: the file begins with the interface,
        // the table with the user.
        print_grey_row({call[1], call[3], call[4], call[0], call[2], call[5], call[6], call[7]});
        any = true;
    }
    if (!any) print_table_message(8, "No Entries Found");
    page_write("</TABLE>\n");
}
