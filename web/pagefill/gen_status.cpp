// Generators of the status pages: time, uptime and memory, product information, interface
// traffic, WLAN clients, the log viewer (with the send-API logs built from the API job status
// file), the packet-filter logs, the live firewall rules and the ping and traceroute results.
// Every text read from a file or a tool is escaped for where it stands before it is printed.
#include "web/pagefill/page_files.h"
#include "web/pagefill/pagefill.h"

#include "common/byte_codec.h"
#include "common/config_file.h"
#include "common/file_replace.h"
#include "common/model.h"
#include "common/runner.h"
#include "common/text_lines.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each generator gathers its values first, from /proc, a log, a stored file or a tool whose output
// goes to one of these fixed paths, and then writes HTML through page_write or page_write_value.
// The helpers in this namespace do the parsing and the row building, while the gen_ functions at
// the end pick among them by the page's argument words or the model record. Order matters wherever
// a scratch file is involved: the command that fills it has to run before the helper that reads
// it. Missing input mostly ends in an empty value or no output, not in an error text.
constexpr const char* statistics_tmp_path = "/var/run/statistics_tmp_file";
constexpr const char* prod_info_tmp_path = "/var/run/prod_info_tmp_file";
constexpr const char* wlan_stat_path = "/var/run/wlan_stat";
constexpr const char* wlan_clients_path = "/var/run/wlan-clients";
constexpr const char* wifi_mac_path = "/var/run/wifi-mac";
constexpr const char* packetfilter_rules_path = "/var/tmp/packetfilterrules";
constexpr const char* version_path = "/var/config/version";
constexpr const char* api_stat_path = "/var/config/api_stat.st";
constexpr const char* api_conf_path = "/var/config/api.conf";
constexpr const char* http_sent_logs_path = "/var/run/http-sent-logs";
constexpr const char* http_send_failure_log_path = "/var/run/http-send-failure-log";
constexpr const char* proc_uptime_path = "/proc/uptime";
constexpr const char* proc_meminfo_path = "/proc/meminfo";
constexpr const char* proc_net_dev_path = "/proc/net/dev";
constexpr const char* iptables_path = "/bin/iptables";
constexpr const char* bootloader_tool = "/bin/redboot_config";

// Page-wide row counters: interface rows, and packet-filter log rows across both files of a view.
int interface_row = 1;
int pktfilter_row = 1;

// Only spaces are folded, not tabs, and a leading run shrinks to one space instead of vanishing: "
// eth0: 5" becomes " eth0: 5". Callers that test the first character have to drop that remaining
// space themselves.
std::string squeeze_blanks(std::string_view text) {
    std::string squeezed;
    for (char c : text) {
        if (c == ' ' && squeezed.ends_with(' ')) continue;
        squeezed += c;
    }
    return squeezed;
}

// A missing file prints nothing at all, while an existing but empty file still gives an empty PRE
// block.
void print_file_pre(const std::string& path) {
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return;
    page_write("<PRE>\n");
    page_write(html_escape(*text));
    page_write("</PRE>\n");
}

void print_normal_cell(std::string_view text) { page_write("<td class=\"normal\">" + html_escape(text) + "</td>\n"); }

// ---- product and system values ----

// The word after "Version :"; "0.0" without the file, "0" without the line.
std::string version_text() {
    std::optional<std::string> text = read_file_contents(version_path);
    if (!text) return "0.0";
    for (const std::string& line : split_lines(*text)) {
        if (!line.starts_with("Version :")) continue;
        // The 9 is the length of "Version :". A line with nothing after it gives an empty string,
        // which differs from both fallback values.
        std::vector<std::string> words = words_of(line.substr(9));
        return words.empty() ? std::string() : words.front();
    }
    return "0";
}

std::string uptime_text() {
    std::vector<std::string> lines = file_lines(proc_uptime_path);
    if (lines.empty()) return {};
    // atoll stops at the decimal point, so only the whole seconds of the first number count. For
    // "93784.12" the value is 93784: 93784 / 86400 is 1 day, 26 % 24 is 2 hours, 1563 % 60 is 3
    // minutes and 4 seconds remain.
    long long seconds = std::atoll(lines.front().c_str());
    char text[128];
    std::snprintf(text, sizeof text, "%lld Days, %lld Hours, %lld Minutes, %lld Seconds\n", seconds / 86400,
                  seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    return text;
}

// The boot loader's settings, dumped by its tool: the value of one key.
void dump_bootloader_settings() {
    run_options options;
    options.stdout_path = prod_info_tmp_path;
    run_command({bootloader_tool, "-s"}, options);
}

// Reads what dump_bootloader_settings left in the scratch file, so that call has to come first in
// the same request. The file is not removed afterwards, and one dump serves any number of keys.
std::string bootloader_setting(std::string_view key) {
    std::string value;
    get_config_value(prod_info_tmp_path, key, value);
    return value;
}

// The model name for the product pages: the boot loader's, or one made from the model record
// when the boot loader holds the factory value.
std::string product_model_number() {
    char model[64] = {};
    get_bootloader_model(model);
    std::string_view name = model;
    // Any other name is returned unchanged, even an empty one. For "AUTO" or a name starting with
    // "Brynox" the record decides: edition 2 with wlan 1 gives "QX476-JQ", another edition without
    // WLAN gives "QX472".
    if (name != "AUTO" && !name.starts_with("Brynox")) return std::string(name);
    std::string made = page().model.edition == 2 ? "QX476" : "QX472";
    if (page().model.wlan == 1) made += "-JQ";
    return made;
}

// The label is written as it is and must be fixed text from the caller; only the address is
// escaped. The extra row with a blank cell keeps a gap before whatever follows.
void print_mac_row(std::string_view label, std::string_view address) {
    page_write("<TR>\n<TD class=\"normal2bold\">" + std::string(label) + "</TD>\n<TD class=\"normal2bold\">" +
               html_escape(address) + "</TD>\n</TR>\n<TR><TD colspan=\"2\">&nbsp;</TD></TR>\n");
}

// The first line of the date tool's output.
std::string date_text() {
    run_options options;
    options.stdout_path = statistics_tmp_path;
    run_command({"/bin/date"}, options);
    // The lines are copied into memory before the scratch file is unlinked, so the order of these
    // two steps must stay.
    std::vector<std::string> lines = file_lines(statistics_tmp_path);
    unlink(statistics_tmp_path);
    return lines.empty() ? std::string() : lines.front();
}

void print_memory_lines() {
    for (const std::string& line : file_lines(proc_meminfo_path)) {
        // The kernel pads these lines into columns, so the run of spaces is squeezed: "MemFree:
        // 1024 kB" is shown as "MemFree: 1024 kB".
        if (line.starts_with("MemTotal:") || line.starts_with("MemFree:"))
            page_write(html_escape(squeeze_blanks(line)) + "<br>\n");
    }
}

// Only the first line containing "kB)" is used, and only its part before the first "=", or the
// whole line if there is none. A line "Free: 3 (4kB) = 12kB" prints "Free:", "3" and "(4kB)", each
// followed by a break. Without such a line nothing is printed.
void print_memory_free_blocks() {
    for (const std::string& line : file_lines(proc_meminfo_path)) {
        if (line.find("kB)") == std::string::npos) continue;
        for (const std::string& word : words_of(line.substr(0, line.find('=')))) page_write(html_escape(word) + "<br>");
        return;
    }
}

// ---- interface traffic ----

// One "/proc/net/dev" line of an eth device: its zone row with received and sent packets and
// bytes. Devices that are no zone of this model print nothing.
void interface_stat_row(std::string_view line) {
    std::string squeezed = squeeze_blanks(line);
    std::string_view text = squeezed;
    // One space at most is left at the front after squeezing, so removing a single character is
    // enough to bring the device name to the start.
    if (text.starts_with(' ')) text.remove_prefix(1);
    std::size_t colon = text.find(':');
    if (!text.starts_with('e') || colon == std::string_view::npos) return;
    std::string_view device = text.substr(0, colon);
    std::string zone;
    if (device == "eth1") zone = "LAN";
    else if (device == "eth0") zone = "WAN1";
    else if (device == "eth2" && page().model.wan_ports == 2) zone = "WAN2";
    else return;
    // Splitting starts after the colon because the kernel may print the first counter directly
    // against it, as in "eth0:1234". The count then stays the same whether or not a space follows.
    std::vector<std::string> counters = words_of(text.substr(colon + 1));
    // The receive side fills counters 0 to 7 and the transmit side starts at 8, each beginning
    // with bytes and then packets. Index 9, the sent packets, is the highest one used, so ten
    // counters are required. The row number is taken only after this check, so a rejected line
    // leaves no gap.
    if (counters.size() < 10) return;
    print_row_start(interface_row++);
    for (const std::string& cell : {zone, counters[1], counters[9], counters[0], counters[8]}) print_normal_cell(cell);
    page_write("</tr>\n");
}

// Rereads the whole device table for one name, which lets the caller fix the order of the rows
// regardless of the kernel's order. The colon belongs to the prefix so that "eth1" does not also
// match "eth10".
void device_stat_row(std::string_view device) {
    std::string prefix = std::string(device) + ":";
    for (const std::string& line : file_lines(proc_net_dev_path)) {
        std::string_view text = line;
        // On a line that is all blanks find_first_not_of gives npos, and min turns that into the
        // full length; remove_prefix with more than the size would be undefined.
        text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
        if (text.starts_with(prefix)) interface_stat_row(line);
    }
}

void wlan_stat_row() {
    // The pipeline keeps the fourth space-separated field of each output line, one per line of the
    // file. Its target is spelled out in the command and has to stay equal to wlan_stat_path,
    // which is read next.
    run_shell("iwpriv ra0 stat | tr -s  \" \" | cut -d \" \" -f4> /var/run/wlan_stat");
    std::vector<std::string> lines = file_lines(wlan_stat_path);
    std::vector<std::string> cells{"WLAN"};
    if (lines.size() < 2) {
        cells.insert(cells.end(), 4, "0");
    } else {
        cells.push_back(lines.size() >= 8 ? lines[7] : std::string());
        cells.push_back(lines[1]);
        cells.push_back("-");
        cells.push_back("-");
    }
    // The row start gets a fixed 2, yet the shared counter still advances, so the rows printed
    // after this one go on counting as if it had used the counter.
    print_row_start(2);
    ++interface_row;
    for (const std::string& cell : cells) print_normal_cell(cell);
    page_write("</tr>\n");
}

// ---- send-API logs ----

constexpr std::array<std::string_view, 21> api_status_texts = {
    "Done",
    "Done with error",
    "In Progress",
    "Request Received",
    "Error",
    "Message ID Not Found",
    "Distributed to Slave",
    "Distribution resulted in error",
    "Distributed among many Slaves",
    "Authentication Failed",
    "Parse Error",
    "Invalid Category",
    "SMS message size is greater than 160 chars",
    "Recipient Overflow",
    "Invalid Recipient",
    "No Recipient",
    "System Busy",
    "Receive Timeout",
    "Invalid Action Trigger",
    "Broadcast Error",
    "System Error",
};

// Statuses outside the table (a record another writer left unfinished) are named by number.
std::string api_status_text(int status) {
    if (status >= 0 && status <= 8) return std::string(api_status_texts[static_cast<std::size_t>(status)]);
    // The table holds two ranges back to back: 0 to 8 at the same index, and 601 to 612 moved to 9
    // to 20. So 601 gives index 9, "Authentication Failed", and 612 gives index 20, "System
    // Error". Adding a text means changing the array, its size and these bounds together.
    if (status >= 601 && status <= 612) return std::string(api_status_texts[static_cast<std::size_t>(status - 601 + 9)]);
    return "Unknown Status " + std::to_string(status);
}

constexpr std::size_t api_header_size = 4;
// Fields read from a record: the id as 32 bits at 0, the status as 16 bits at 4, nine 32-bit time
// values from 8 to 43, and for a distributed job the address at 52 and a number at 56, which ends
// exactly at byte 60.
constexpr std::size_t api_record_size = 60;
constexpr long long api_large_file_size = 512000;

// The offset the jobs log starts at: past the header, or on a large file at the record of the
// 50th id before the last finished one.
std::size_t skip_to_recent_api_jobs(const std::string& records) {
    std::string last_done;
    if (records.size() < static_cast<std::size_t>(api_large_file_size) ||
        get_config_value(api_conf_path, "last-done", last_done) == 0 || last_done.empty() ||
        records.size() < api_header_size + api_record_size) {
        return api_header_size;
    }
    long long first_id = load_int32(records.data() + api_header_size);
    // The clamp limits a configured number to the range an id can have, so the subtractions below
    // cannot overflow.
    long long last = std::clamp(std::atoll(last_done.c_str()), static_cast<long long>(INT32_MIN),
                                static_cast<long long>(INT32_MAX));
    // Also covers a last id below the first one, where the difference is negative. Past this point
    // the difference is at least 50, so the index cannot go below zero.
    if (last - first_id <= 49) return api_header_size;
    // An id beyond the last record logs nothing.
    long long record_count = static_cast<long long>((records.size() - api_header_size) / api_record_size);
    // The position is computed from the ids, not searched for, so it relies on ids rising by one
    // per record. With a first id of 1000 and a last of 1100 the index is 50 and the offset 4 + 60
    // * 50 = 3004, the place of id 1050.
    long long index = std::min(last - 50 - first_id, record_count);
    return api_header_size + api_record_size * static_cast<std::size_t>(index);
}

std::string api_record_time(const char* record) {
    std::tm time{};
    int* fields[] = {&time.tm_sec, &time.tm_min, &time.tm_hour, &time.tm_mday, &time.tm_mon,
                     &time.tm_year, &time.tm_wday, &time.tm_yday, &time.tm_isdst};
    // The values are stored in the order of this pointer list, four bytes apart from offset 8, so
    // reordering the list would mix up the date. They follow struct tm: months count from 0 and
    // years from 1900.
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = load_int32(record + 8 + 4 * i);
    char text[128] = {};
    if (asctime_r(&time, text) == nullptr) return {};
    std::string formatted = text;
    // asctime_r ends its text with a newline, which would break the log entry in two inside the
    // brackets.
    if (formatted.ends_with('\n')) formatted.pop_back();
    return formatted;
}

// Mode 1: the jobs log; mode 2: the failures log. Writes the log file and returns its path.
std::string build_api_send_log(int mode) {
    std::string out_path = mode == 1 ? http_sent_logs_path : http_send_failure_log_path;
    std::string records = read_file_contents(api_stat_path).value_or(std::string());
    std::string log;
    // The failures log always scans from the first record, while the jobs log may start further
    // on. The condition asks for a whole record, so a cut-off one at the end is ignored, and an
    // empty or missing status file gives an empty log.
    for (std::size_t at = mode == 1 ? skip_to_recent_api_jobs(records) : api_header_size;
         at + api_record_size <= records.size(); at += api_record_size) {
        const char* record = records.data() + at;
        int id = load_int32(record);
        int status = load_int16(record + 4);
        // The two modes split the statuses without overlap: 4 and everything from 601 up are
        // failures, the rest are jobs. A status such as 9 therefore appears in the jobs log as
        // "Unknown Status 9".
        bool kept = mode == 1 ? status != 4 && status <= 600 : status == 4 || status >= 601;
        if (!kept) continue;
        char line[512];
        if (mode == 1 && status == 6) {
            in_addr slave{};
            slave.s_addr = static_cast<in_addr_t>(load_int32(record + 52));
            char address[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &slave, address, sizeof address);
            std::snprintf(line, sizeof line, "[%s] : [MSG ID] : %5d [STATUS] : %s%d [%s]\n",
                          api_record_time(record).c_str(), id, "Distributed to Slave", load_int32(record + 56),
                          address);
        } else {
            std::snprintf(line, sizeof line, "[%s] : [MSG ID] : %5d [STATUS] : %s\n", api_record_time(record).c_str(),
                          id, api_status_text(status).c_str());
        }
        log += line;
    }
    // The log is rebuilt in full and replaces the previous one on each request, and the returned
    // path is what gen_logs then prints.
    replace_file_contents(out_path, log);
    return out_path;
}

struct log_row {
    std::string_view argument;
    const char* path;
};
// The page argument only selects a row by exact match; the path itself comes from this table, so
// no part of the argument reaches the file system.
constexpr log_row log_files[] = {
    {"smssent", "/var/log/modemsent.log"},
    {"smsinbox", "/var/log/modemrecv.log"},
    {"livelog", "/var/log/modemlive.log"},
    {"smsfailure", "/var/log/modemfail.log"},
    {"httprecvfailurelog", "/var/log/recv_api_fail.log"},
    {"httprecvlog", "/var/log/recv_api_live.log"},
    {"systemlog", "/var/log/system.log"},
    {"httpsentlivelog", "/var/log/send_http_api_live.log"},
    {"tcpsentlivelog", "/var/log/send_tcp_api_live.log"},
};

// ---- packet-filter logs ----

// The value of a "KEY=" field of a kernel packet line, or nothing.
std::optional<std::string> packet_field(const std::vector<std::string>& words, std::string_view key) {
    for (const std::string& word : words) {
        if (word.starts_with(key)) return word.substr(key.size());
    }
    return std::nullopt;
}

void pktfilter_log_row(const std::string& line) {
    // A syslog stamp such as "Jan  5 10:22:33 " takes 16 characters. Starting the colon search
    // behind it skips the colons of the time, so the one found ends the tag before the packet
    // fields, and everything up to it becomes the first cell.
    constexpr std::size_t stamp_size = 16;
    if (line.size() < stamp_size) return;
    std::size_t colon = line.find(':', stamp_size);
    if (colon == std::string::npos) return;
    std::vector<std::string> words = words_of(line.substr(colon + 1));
    std::string protocol = packet_field(words, "PROTO=").value_or(std::string());
    std::string source_port;
    std::string destination_port;
    std::string last;
    // What the last cells hold depends on the protocol: ports exist only for TCP and UDP, ICMP
    // shows its type and code, as in "ICMP Type=8, ICMP Code=0", and ESP and AH show their SPI.
    // For any other protocol the port cells and the last cell stay empty, so the row keeps its
    // number of columns.
    if (protocol == "TCP" || protocol == "UDP") {
        source_port = packet_field(words, "SPT=").value_or(std::string());
        destination_port = packet_field(words, "DPT=").value_or(std::string());
        last = "-";
    } else if (protocol == "ICMP") {
        source_port = destination_port = "-";
        last = "ICMP Type=" + packet_field(words, "TYPE=").value_or(std::string());
        if (std::optional<std::string> code = packet_field(words, "CODE=")) last += ", ICMP Code=" + *code;
    } else if (protocol == "ESP" || protocol == "AH") {
        source_port = destination_port = "-";
        last = "SPI=" + packet_field(words, "SPI=").value_or(std::string());
    }
    // The same number goes to the row start and the visible first cell, so the counter is raised
    // only at its second use. Lines rejected above do not consume a number.
    print_row_start(pktfilter_row);
    page_write("<td>" + std::to_string(pktfilter_row++) + "</td>\n");
    for (const std::string& cell : {line.substr(0, colon), packet_field(words, "SRC=").value_or(std::string()),
                                    packet_field(words, "DST=").value_or(std::string()), protocol, source_port,
                                    destination_port, last}) {
        print_normal_cell(cell);
    }
    page_write("</tr>\n");
}

struct pktfilter_view {
    std::string_view argument;
    std::string_view log_name;
};
constexpr pktfilter_view pktfilter_views[] = {
    {"aartTofvsp", "pktfilt-kvozToFWd.log"},
    {"aartTrfvsp", "pktfilt-kvozThFWd.log"},
    {"laap", "pktfilt-kvozAR.log"},
    {"userLog", "pktfilt-kvozUSR.log"},
};

// Without the file not even the table is opened, so the page shows nothing until a result has been
// stored.
void print_result_rows(const char* path) {
    std::optional<std::string> text = read_file_contents(path);
    if (!text) return;
    page_write("<table width=\"100%\">");
    for (const std::string& line : split_lines(*text))
        page_write("<tr><td class=\"normal\"> " + html_escape(line) + " </td></tr>\n");
}

}  // namespace

void gen_system_info(int count, char** words) {
    // The item name is the third word, so a shorter call must return before words[2] is read.
    if (count < 3) return;
    std::string_view item = words[2];
    const model_record& model = page().model;
    if (item == "date_and_time") {
        page_write_value(date_text());
    } else if (item == "uptime") {
        page_write_value(uptime_text());
    } else if (item == "mem_info") {
        // The two memory helpers write their own line breaks and escape each piece themselves;
        // passing their output through page_write_value would turn the breaks into visible text.
        print_memory_lines();
    } else if (item == "mem_info_free_blocks") {
        print_memory_free_blocks();
    } else if (item == "product_model_no") {
        page_write_value(product_model_number());
    } else if (item == "product_version") {
        page_write_value(version_text());
    } else if (item == "wan1_mac_addr" || item == "lan_mac_addr") {
        dump_bootloader_settings();
        page_write_value(bootloader_setting(item == "wan1_mac_addr" ? "npe_eth1_esa" : "npe_eth0_esa"));
    } else if (item == "wan2_mac_addr" && model.wan_ports == 2) {
        dump_bootloader_settings();
        print_mac_row("WAN2 MAC Address", bootloader_setting("npe_eth2_esa"));
    } else if (item == "wlan_mac_addr" && model.wlan == 1) {
        std::string address;
        get_config_value(wifi_mac_path, "wifi-mac", address);
        print_mac_row("WLAN MAC Address", address);
    }
}

void gen_product_info(int, char**) {
    // One dump is enough for all the address rows below, which read the same scratch file.
    dump_bootloader_settings();
    bool two_wan = page().model.wan_ports == 2;
    // The value is written unescaped, so each caller has to escape whatever was read from a file
    // or the boot loader before passing it.
    auto row = [](std::string_view label, std::string_view value) {
        page_write("<TR>\n<TD class=\"normal2bold\">" + std::string(label) + "</TD>\n<TD class=\"normal2bold\">" +
                   std::string(value) + "</TD>\n</TR>\n");
    };
    page_write("<TABLE>\n<TR><TD colspan=\"2\" class=\"normal2bold\">Product Information Page</TD></TR>\n");
    row("Model Number", two_wan ? ": QX476 " : ": QX472 ");
    row("Firmware Version", ": " + html_escape(version_text()));
    row("LAN MAC Address", ": " + html_escape(bootloader_setting("npe_eth1_esa")));
    row("WAN1 MAC Address", ": " + html_escape(bootloader_setting("npe_eth0_esa")));
    if (two_wan) row("WAN2 MAC Address", ": " + html_escape(bootloader_setting("npe_eth2_esa")));
    page_write("</TABLE>\n");
}

// The call order is the row order on the page: LAN, WLAN if the model has it, WAN1, WAN2. The last
// call needs no model test because interface_stat_row drops eth2 unless there are two WAN ports.
void gen_interface_info(int, char**) {
    device_stat_row("eth1");
    if (page().model.wlan == 1) wlan_stat_row();
    device_stat_row("eth0");
    device_stat_row("eth2");
}

void gen_wifi_ap_client_status(int, char**) {
    run_options quiet;
    quiet.discard_output = true;
    // The tool's own output is discarded; the clients are taken from the file read next, so the
    // tool has to run first.
    run_command({"/sbin/wlan_client_conn"}, quiet);
    int client = 0;
    for (const std::string& line : file_lines(wlan_clients_path)) {
        std::vector<std::string> words = words_of(line);
        std::string mac = words.empty() ? std::string() : words.front();
        // Only a first word of exactly 12 hex digits counts as a client, so headings and blank
        // lines are passed over without using a client number. The check also means the address
        // needs no escaping. The unsigned char parameter matters because isxdigit is undefined for
        // negative values.
        bool is_mac = mac.size() == 12 &&
                      std::all_of(mac.begin(), mac.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
        if (!is_mac) continue;
        std::string shown;
        // Puts a colon before each pair except the first: "0011aaBBccDD" becomes
        // "00:11:aa:BB:cc:DD", with the case of the letters kept.
        for (std::size_t i = 0; i < mac.size(); i += 2) shown += (i == 0 ? "" : ":") + mac.substr(i, 2);
        ++client;
        page_write("<tr><td class=\"normal\">Client-" + std::to_string(client) + "</td><td class=\"normal\">" + shown +
                   "</td></tr>\n");
    }
    if (client == 0) page_write("<tr><td class=\"normal\" colspan=\"2\">No Entries Found</td></tr>\n");
}

void gen_logs(int count, char** words) {
    if (count < 3) return;
    std::string_view name = words[2];
    // This name is matched by its beginning, so any suffix leads to the same log, unlike the exact
    // matches below. An unknown name falls through the table and prints nothing.
    if (name.starts_with("jobspreadlog")) return print_file_pre("/var/log/jobspread_live.log");
    if (name == "httpsentlog") return print_file_pre(build_api_send_log(1));
    if (name == "httpsendfailurelog") return print_file_pre(build_api_send_log(2));
    for (const log_row& row : log_files) {
        if (row.argument == name) return print_file_pre(row.path);
    }
}

void gen_pkt_filter_log(int count, char** words) {
    if (count < 3) return;
    for (const pktfilter_view& view : pktfilter_views) {
        if (view.argument != words[2]) continue;
        // Both directories hold a log of the same name, and their rows are printed one after the
        // other under one running number.
        for (std::string directory : {"/var/log/", "/var/log/Mail/"}) {
            for (const std::string& line : file_lines(directory + std::string(view.log_name))) pktfilter_log_row(line);
        }
        return;
    }
}

void gen_packetfilter_rules_display(int, char**) {
    run_options options;
    options.stdout_path = packetfilter_rules_path;
    run_command({iptables_path, "-nvL"}, options);
    // Set only after the first command, which thus starts the file afresh; the nat table is then
    // added behind the default filter table. Setting it earlier could leave old rules in the
    // listing.
    options.append_stdout = true;
    run_command({iptables_path, "-t", "nat", "-nvL"}, options);
    std::string rules = read_file_contents(packetfilter_rules_path).value_or(std::string());
    page_write("<PRE>\n" + html_escape(rules) + "</PRE>\n");
    unlink(packetfilter_rules_path);
}

// Only shows the result already stored in the file; no ping is started here.
void gen_ping(int, char**) { print_result_rows("/var/config/pingfile"); }

void gen_traceroute(int, char**) { print_result_rows("/var/config/traceroutefile"); }
