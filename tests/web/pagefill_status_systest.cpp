// The status page generators in process, inside the sandbox: system and product values, the
// interface traffic of real links, WLAN clients, the log viewer with the send-API logs, the
// packet-filter logs, the live firewall rules, and the ping and traceroute results.
#include "support/page_capture.h"
#include "web/pagefill/pagefill.h"
#include "common/byte_codec.h"
#include "common/runner.h"
#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <vector>

namespace {

using file_text::exists;
using file_text::read_file;
using file_text::write_file;

// A test setting of the stand-ins.
void set_standin(const std::string& key, const std::string& value) {
    write_file("/var/standin/settings/" + key, value);
}

// Puts fixture text in place of a kernel file for the rest of the sandbox's life.
void replace_proc_file(const std::string& path, const std::string& text) {
    // Hashing the path gives a flat file name without slashes, so the fixtures for /proc/uptime
    // and /proc/meminfo get names of their own and can both stay mounted.
    std::string fixture = "/tmp/fixture" + std::to_string(std::hash<std::string>{}(path));
    write_file(fixture, text);
    // Files under /proc can't be overwritten with fixture text, so the fixture is bind-mounted
    // over the path, which needs the right to mount. Nothing unmounts it, so a later reader in the
    // same sandbox sees the fixture too. A failed ASSERT returns from this helper, not from the
    // calling test.
    ASSERT_EQ(mount(fixture.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0) << path;
}

// Runs the system_info items that are computed from /proc. The mounts must be in place before the
// first marker is printed, since the values are compared exactly.
TEST(StatusPages, SystemValuesFromTheKernelFiles) {
    page_capture capture;
    // 90061 seconds are 86400 + 3600 + 60 + 1, one of each unit, so a wrong divisor or remainder
    // changes at least one printed number. The fraction and the second figure, the idle time, must
    // not show up.
    replace_proc_file("/proc/uptime", "90061.93 170000.00\n");
    // The uneven blanks check that runs of them shrink to one in mem_info, which shows the total
    // and free lines and leaves out Buffers. The Blocks line is made up so that
    // mem_info_free_blocks has words to split: the expected text ends after the word with the
    // closing bracket, before the equals sign.
    replace_proc_file("/proc/meminfo",
                      "MemTotal:        2048 kB\nMemFree:    1024 kB\nBuffers:  7 kB\nBlocks: 4 x 8 kB) = 32\n");
    struct row {
        const char* item;
        const char* printed;
    };
    const row rows[] = {
        {"uptime", "1 Days, 1 Hours, 1 Minutes, 1 Seconds\n"},
        {"mem_info", "MemTotal: 2048 kB<br>\nMemFree: 1024 kB<br>\n"},
        {"mem_info_free_blocks", "Blocks:<br>4<br>x<br>8<br>kB)<br>"},
        {"nosuch", ""},
    };
    // An item name that isn't known, nosuch in the last row, must print nothing at all rather than
    // an error text.
    for (const row& r : rows) EXPECT_EQ(capture.marker(std::string("system_info ") + r.item), r.printed) << r.item;
}

TEST(StatusPages, DateComesFromTheDateTool) {
    page_capture capture;
    // The value goes into the middle of a page line, so the newline that the tool ends its output
    // with must be gone.
    std::string printed = capture.marker("system_info date_and_time");
    EXPECT_FALSE(printed.empty());
    EXPECT_EQ(printed.find('\n'), std::string::npos);
    // Only the current year is looked for, because the rest of the text changes while the test
    // runs. tm_year counts from 1900, hence the sum.
    EXPECT_NE(printed.find(std::to_string(1900 + [] {
                  std::time_t now = std::time(nullptr);
                  std::tm local{};
                  localtime_r(&now, &local);
                  return local.tm_year;
              }())),
              std::string::npos)
        << printed;
    EXPECT_EQ(read_file("/var/standin/date.calls"), "\n");
    // The temporary file must not be left behind once the marker is filled.
    EXPECT_FALSE(exists("/var/run/statistics_tmp_file"));
}

TEST(StatusPages, VersionAndModelNumber) {
    page_capture capture;
    // Three fallbacks are told apart by their text: no version file gives 0.0, a file without a
    // Version line gives 0, and a Version line gives its first word after the colon, so beta is
    // dropped from 2.31 beta.
    EXPECT_EQ(capture.marker("system_info product_version"), "0.0");
    write_file("/var/config/version", "Build : 7\n");
    EXPECT_EQ(capture.marker("system_info product_version"), "0");
    write_file("/var/config/version", "Build : 7\nVersion : 2.31 beta\n");
    EXPECT_EQ(capture.marker("system_info product_version"), "2.31");

    // Where the model number comes from: the boot loader's value, or else the edition and WLAN
    // fields of the page's model.
    struct row {
        const char* bootloader;  // nullptr: no model in the boot loader
        int edition;
        int wlan;
        const char* printed;
    };
    // The first row shows the precedence: edition 2 with WLAN would give QX476-JQ, yet the boot
    // loader's QX474-L is printed, without its newline. Brynox-0001 and AUTO are not taken as
    // model numbers, so those rows fall back: edition 1 gives QX472, edition 2 gives QX476, and
    // WLAN adds -JQ.
    const row rows[] = {
        {"QX474-L\n", 2, 1, "QX474-L"},
        {nullptr, 1, 0, "QX472"},
        {nullptr, 2, 1, "QX476-JQ"},
        {"Brynox-0001\n", 1, 1, "QX472-JQ"},
        {"AUTO\n", 2, 0, "QX476"},
    };
    for (const row& r : rows) {
        // Without this the second row would still find the QX474-L of the first one, as a row with
        // nullptr writes no setting.
        unlink("/var/standin/settings/bootloader_model_number");
        if (r.bootloader != nullptr) set_standin("bootloader_model_number", r.bootloader);
        // The generators run in this process and read the shared page() object, so a test picks
        // the unit's model by setting fields there, with no model file.
        page().model.edition = static_cast<std::uint8_t>(r.edition);
        page().model.wlan = static_cast<std::uint8_t>(r.wlan);
        // A null char pointer must not be streamed into the failure message, so the row without a
        // boot loader value is named none.
        EXPECT_EQ(capture.marker("system_info product_model_no"), r.printed) << (r.bootloader ? r.bootloader : "none");
    }
}

TEST(StatusPages, MacAddressesFromTheBootLoader) {
    page_capture capture;
    // In the system_info items eth0 is the LAN, eth1 is WAN1 and eth2 is WAN2. The addresses
    // differ in their last byte only, so a mix-up of two keys shows in the result.
    set_standin("redboot_settings",
                "npe_eth0_esa=00:11:22:33:44:00\nnpe_eth1_esa=00:11:22:33:44:01\nnpe_eth2_esa=00:11:22:33:44:02\n");
    // The WLAN address is not among the boot loader settings; it comes from this file of its own.
    write_file("/var/run/wifi-mac", "wifi-mac=00:11:22:33:44:0a\n");
    write_file("/var/config/version", "Version : 2.31\n");
    // WAN2 and WLAN are optional, so their items print a whole table row, title included. On a
    // unit without them the item prints nothing and leaves no empty row, whereas the LAN and WAN1
    // items print the bare address.
    const std::string wan2_row =
        "<TR>\n<TD class=\"normal2bold\">WAN2 MAC Address</TD>\n<TD class=\"normal2bold\">00:11:22:33:44:02</TD>\n"
        "</TR>\n<TR><TD colspan=\"2\">&nbsp;</TD></TR>\n";
    const std::string wlan_row =
        "<TR>\n<TD class=\"normal2bold\">WLAN MAC Address</TD>\n<TD class=\"normal2bold\">00:11:22:33:44:0a</TD>\n"
        "</TR>\n<TR><TD colspan=\"2\">&nbsp;</TD></TR>\n";
    struct row {
        int wan_ports;
        int wlan;
        const char* item;
        std::string printed;
    };
    // WAN2 depends on wan_ports being 2, and WLAN on the wlan field, even though the addresses of
    // both are available throughout.
    const row rows[] = {
        {1, 0, "wan1_mac_addr", "00:11:22:33:44:01"},
        {1, 0, "lan_mac_addr", "00:11:22:33:44:00"},
        {1, 0, "wan2_mac_addr", ""},
        {2, 0, "wan2_mac_addr", wan2_row},
        {2, 0, "wlan_mac_addr", ""},
        {1, 1, "wlan_mac_addr", wlan_row},
    };
    for (const row& r : rows) {
        page().model.wan_ports = static_cast<std::uint8_t>(r.wan_ports);
        page().model.wlan = static_cast<std::uint8_t>(r.wlan);
        EXPECT_EQ(capture.marker(std::string("system_info ") + r.item), r.printed) << r.wan_ports << r.wlan << r.item;
    }

    // The product table swaps the LAN and WAN1 keys of the values above.
    page().model.wan_ports = 2;
    // The wlan field is still 1 from the last row above, yet the expected table has no WLAN line
    // and its model number has no -JQ. Here LAN ends in 01 and WAN1 in 00, the reverse of
    // lan_mac_addr and wan1_mac_addr, and pages may depend on either order.
    EXPECT_EQ(capture.marker("product_info"),
              "<TABLE>\n<TR><TD colspan=\"2\" class=\"normal2bold\">Product Information Page</TD></TR>\n"
              "<TR>\n<TD class=\"normal2bold\">Model Number</TD>\n<TD class=\"normal2bold\">: QX476 </TD>\n</TR>\n"
              "<TR>\n<TD class=\"normal2bold\">Firmware Version</TD>\n<TD class=\"normal2bold\">: 2.31</TD>\n</TR>\n"
              "<TR>\n<TD class=\"normal2bold\">LAN MAC Address</TD>\n<TD class=\"normal2bold\">: 00:11:22:33:44:01</TD>\n</TR>\n"
              "<TR>\n<TD class=\"normal2bold\">WAN1 MAC Address</TD>\n<TD class=\"normal2bold\">: 00:11:22:33:44:00</TD>\n</TR>\n"
              "<TR>\n<TD class=\"normal2bold\">WAN2 MAC Address</TD>\n<TD class=\"normal2bold\">: 00:11:22:33:44:02</TD>\n</TR>\n"
              "</TABLE>\n");
    // With one WAN port the WAN2 line must be left out of the product table as well.
    page().model.wan_ports = 1;
    EXPECT_EQ(capture.marker("product_info").find("WAN2"), std::string::npos);
}

// A link with a peer end, both up and quiet (no IPv6, no address), so that its counters move
// only with the frames a test sends.
void add_quiet_link(const std::string& name) {
    // A veth link is a pair, here for example eth1 and eth1p. What is sent out of one end arrives
    // at the other, so frames sent on eth1p raise the receive counters of eth1.
    ASSERT_EQ(run_command({"ip", "link", "add", name, "type", "veth", "peer", "name", name + "p"}), 0) << name;
    for (const std::string& end : {name, name + "p"}) {
        // This has to come before the link goes up. Otherwise the kernel would give the end a
        // link-local address and send its own neighbour and multicast messages, which would be
        // counted along with the test's frames.
        write_file("/proc/sys/net/ipv6/conf/" + end + "/disable_ipv6", "1\n");
        // Both ends must be up, or the pair has no carrier and passes no frames.
        ASSERT_EQ(run_command({"ip", "link", "set", end, "up"}), 0) << end;
    }
}

// Sends count frames of size bytes out of the link.
void send_frames(const std::string& link, int count, std::size_t size) {
    // A raw packet socket takes complete Ethernet frames, so the test decides their exact size.
    // Protocol 0 means the socket receives nothing itself. Opening it needs the privilege for raw
    // sockets.
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    // The interface is chosen by index, not by name, so the link has to exist before this call.
    address.sll_ifindex = static_cast<int>(if_nametoindex(link.c_str()));
    address.sll_halen = ETH_ALEN;
    // The size includes the 14 header bytes filled in below, so it must be at least 14. The link
    // counters include the header too, which is why two frames of 100 bytes are expected as 200.
    std::vector<unsigned char> frame(size, 0);
    std::fill_n(frame.begin(), 6, 0xff);      // broadcast
    frame[6] = 0x02;                          // a local source address
    // With this type no protocol of the kernel takes the frame up and answers it, so the other
    // direction's counters stay still.
    frame[12] = 0x88;                         // the local experimental ether type
    frame[13] = 0xb5;
    for (int i = 0; i < count; ++i) {
        // A short or failed send would make the later counter comparison misleading, so the helper
        // stops at the first one.
        ASSERT_EQ(sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
                  static_cast<ssize_t>(frame.size()));
    }
    close(fd);
}

// A row of the traffic table as the generator prints it. The cells are the zone, frames received,
// frames sent, bytes received and bytes sent.
std::string stat_row(const char* colour, const std::vector<std::string>& cells) {
    std::string row = std::string("<tr bgcolor=\"") + colour + "\">\n";
    for (const std::string& cell : cells) row += "<td class=\"normal\">" + cell + "</td>\n";
    return row + "</tr>\n";
}

TEST(StatusPages, InterfaceTrafficOfTheZones) {
    page_capture capture;
    // All four links are made before anything is sent, so each counter starts at zero.
    for (const char* link : {"eth0", "eth1", "eth2", "eth3"}) add_quiet_link(link);
    // The LAN is eth1, WAN1 is eth0 and WAN2 is eth2. Every link gets a frame count and size of
    // its own, so a swapped zone, direction or unit can't give the expected numbers by chance.
    send_frames("eth1", 3, 60);   // sent by the LAN
    send_frames("eth1p", 2, 100); // received by the LAN
    send_frames("eth0p", 1, 80);
    send_frames("eth2", 4, 70);
    send_frames("eth3", 5, 90);   // no zone of any model
    page().model.wan_ports = 2;
    // The LAN row is 2 x 100 = 200 bytes in and 3 x 60 = 180 out, and WAN2 is 4 x 70 = 280 out.
    // The rows come in zone order rather than interface order, with the two colours taking turns
    // from the grey one.
    EXPECT_EQ(capture.marker("interface_info"),
              stat_row("#EEEEEE", {"LAN", "2", "3", "200", "180"}) + stat_row("#FFFFFF", {"WAN1", "1", "0", "80", "0"}) +
                  stat_row("#EEEEEE", {"WAN2", "0", "4", "0", "280"}));
}

TEST(StatusPages, InterfaceTrafficOfTheWlan) {
    page_capture capture;
    // Only the LAN's link is made here, and the expected table has no WAN row.
    add_quiet_link("eth1");
    page().model.wlan = 1;
    // The driver's statistics: the fourth word of its 2nd and 8th lines are shown.
    std::string stat;
    // Line n carries n x 11 as its fourth word. The double blank after x checks that words are
    // split at runs of blanks: counting each blank would pick z instead.
    for (int line = 1; line <= 9; ++line) stat += "x  y z " + std::to_string(line * 11) + " w\n";
    set_standin("iwpriv_stat", stat);
    EXPECT_EQ(capture.marker("interface_info"),
              stat_row("#EEEEEE", {"LAN", "0", "0", "0", "0"}) + stat_row("#FFFFFF", {"WLAN", "88", "22", "-", "-"}));
    // One printed table must run the tool once. The check comes before the second marker, which
    // would add another line.
    EXPECT_EQ(read_file("/var/standin/iwpriv.calls"), "ra0 stat\n");

    // Less than two lines: zeros.
    set_standin("iwpriv_stat", "x y z 5\n");
    // In this case the byte columns show 0 as well, not the dash of a full answer.
    std::string printed = capture.marker("interface_info");
    EXPECT_NE(printed.find(stat_row("#FFFFFF", {"WLAN", "0", "0", "0", "0"})), std::string::npos) << printed;
}

TEST(StatusPages, WlanClients) {
    page_capture capture;
    // With no list set the table still gets one row that says so, spanning both columns.
    EXPECT_EQ(capture.marker("wifi-ap-client-status"), "<tr><td class=\"normal\" colspan=\"2\">No Entries Found</td></tr>\n");
    // The first two lines are not clients. The script line has 12 characters, just as many as an
    // address without colons, so a check of the length alone would let it through; it is dropped
    // because it isn't hexadecimal.
    set_standin("wlan_clients", "ra0\nMAC\n001122aabbcc\n<script>abcd\n0A0B0C0D0E0F\n");
    // A dropped line uses up no number, so the second valid address is Client-2. The letters keep
    // the case they had in the list.
    EXPECT_EQ(capture.marker("wifi-ap-client-status"),
              "<tr><td class=\"normal\">Client-1</td><td class=\"normal\">00:11:22:aa:bb:cc</td></tr>\n"
              "<tr><td class=\"normal\">Client-2</td><td class=\"normal\">0A:0B:0C:0D:0E:0F</td></tr>\n");
    // Two empty lines are two calls without arguments, one for each marker above.
    EXPECT_EQ(read_file("/var/standin/wlan_client_conn.calls"), "\n\n");
}

TEST(StatusPages, LogFilesArePrintedEscaped) {
    page_capture capture;
    struct row {
        const char* argument;
        const char* path;
    };
    // The log names that pages may ask for, with the file each one stands for. jobspreadlog and
    // jobspreadlog_2 show the same file.
    const row rows[] = {
        {"smssent", "/var/log/modemsent.log"},
        {"smsinbox", "/var/log/modemrecv.log"},
        {"livelog", "/var/log/modemlive.log"},
        {"smsfailure", "/var/log/modemfail.log"},
        {"httprecvfailurelog", "/var/log/recv_api_fail.log"},
        {"httprecvlog", "/var/log/recv_api_live.log"},
        {"systemlog", "/var/log/system.log"},
        {"jobspreadlog", "/var/log/jobspread_live.log"},
        {"jobspreadlog_2", "/var/log/jobspread_live.log"},
        {"httpsentlivelog", "/var/log/send_http_api_live.log"},
        {"tcpsentlivelog", "/var/log/send_tcp_api_live.log"},
    };
    for (const row& r : rows) {
        // A missing file prints nothing, not even an empty PRE block. The send-API logs below
        // differ in this.
        EXPECT_EQ(capture.marker(std::string("logs ") + r.argument), "") << r.argument;
        // The text holds the three characters that would change the page's markup if they were
        // copied as they are, and a second line that must come through unchanged.
        write_file(r.path, std::string("sent to <") + r.argument + "> & done\nplain line\n");
        EXPECT_EQ(capture.marker(std::string("logs ") + r.argument),
                  std::string("<PRE>\nsent to &lt;") + r.argument + "&gt; &amp; done\nplain line\n</PRE>\n")
            << r.argument;
        // The two jobspread rows share a file, so leaving it in place would break the empty result
        // that the second of them expects first.
        unlink(r.path);
    }
    // The argument is looked up in a fixed set of names; it is not used as a path.
    EXPECT_EQ(capture.marker("logs other"), "");
}

// An API job status record at 14:03:09 on Thursday 5 March 2026.
std::string api_record(int id, int status, const char* slave = "0.0.0.0", int slave_number = 0) {
    // The record is 60 bytes long: the id (4), the status and a zero half-word (2 + 2), eleven
    // date words (44), the slave's address (4) and its number (4). The size test below counts on
    // this length.
    std::string record;
    append_int32(record, id);
    append_int16(record, static_cast<std::int16_t>(status));
    append_int16(record, 0);
    // The order is that of struct tm: second, minute, hour, day, month from 0, years since 1900,
    // weekday, day of the year. So 2 is March, 126 is 2026, 4 is Thursday and 63 is 31 + 28 + 4.
    // Further zero words fill the rest.
    for (int field : {9, 3, 14, 5, 2, 126, 4, 63, 0, 0, 0}) append_int32(record, field);
    // inet_addr already gives the address in network byte order.
    append_int32(record, static_cast<std::int32_t>(inet_addr(slave)));
    append_int32(record, slave_number);
    return record;
}

// The records start at byte 4 of the file, after this header.
std::string api_header() { return std::string(4, '\0'); }

TEST(StatusPages, SendApiLogsFromTheJobStatusFile) {
    page_capture capture;
    // Without a status file the log is an empty PRE block.
    EXPECT_EQ(capture.marker("logs httpsentlog"), "<PRE>\n</PRE>\n");
    // One record for each kind of status. Both logs are made from this one file, and the status
    // alone decides which of them a record goes to.
    write_file("/var/config/api_stat.st", api_header() + api_record(100, 0) + api_record(101, 2) + api_record(102, 4) +
                                              api_record(103, 6, "10.0.0.5", 2) + api_record(104, 606) +
                                              api_record(105, 612) + api_record(106, 8) + api_record(107, 42));
    // The date is printed from the record's own fields in the fixed-width form of asctime, hence
    // the two blanks before the day 5.
    const std::string at = "[Thu Mar  5 14:03:09 2026] : [MSG ID] :   ";
    // Finished, running and distributed jobs belong here, and so does a status that isn't known,
    // which is printed with its number. Status 6 names the slave and its address, while status 8
    // names none.
    const std::string jobs = at + "100 [STATUS] : Done\n" + at + "101 [STATUS] : In Progress\n" + at +
                             "103 [STATUS] : Distributed to Slave2 [10.0.0.5]\n" + at +
                             "106 [STATUS] : Distributed among many Slaves\n" + at + "107 [STATUS] : Unknown Status 42\n";
    // Statuses 4, 606 and 612 are the failures. They must be missing from the jobs log, and the
    // other records from this one.
    const std::string failures = at + "102 [STATUS] : Error\n" + at + "104 [STATUS] : Invalid Recipient\n" + at +
                                 "105 [STATUS] : System Error\n";
    EXPECT_EQ(capture.marker("logs httpsentlog"), "<PRE>\n" + jobs + "</PRE>\n");
    // The marker also leaves the log in a file, with the same lines but without the PRE tags
    // around them.
    EXPECT_EQ(read_file("/var/run/http-sent-logs"), jobs);
    EXPECT_EQ(capture.marker("logs httpsendfailurelog"), "<PRE>\n" + failures + "</PRE>\n");
    EXPECT_EQ(read_file("/var/run/http-send-failure-log"), failures);
}

TEST(StatusPages, SendApiJobsLogOfALargeFileStartsNearTheLastFinishedJob) {
    page_capture capture;
    std::string records = api_header();
    // This is the smallest number of records that passes the mark: 8533 of them make 511984 bytes
    // and 8534 make 512044.
    const int last_id = 8534;  // 4 + 60 * 8534 bytes: just over 512000
    for (int id = 1; id <= last_id; ++id) records += api_record(id, 0);
    write_file("/var/config/api_stat.st", records);
    // Reads the ids back out of the printed log, in the order in which they appear.
    auto logged_ids = [&] {
        std::string log = capture.marker("logs httpsentlog");
        std::vector<int> ids;
        // The searched text is 11 characters long, so adding 11 steps past the match. atoi skips
        // the extra blanks between it and the id.
        for (std::size_t at = 0; (at = log.find("[MSG ID] : ", at)) != std::string::npos; at += 11)
            ids.push_back(std::atoi(log.c_str() + at + 11));
        return ids;
    };
    struct row {
        const char* api_conf;
        int first_logged;
    };
    // The log starts 50 jobs before the last finished one: 8000 gives 7950 and 60 gives 10. For 50
    // the result would be 0, before the first record, so the log starts at 1. A configuration
    // without last-done also starts at 1. The longest value doesn't fit a 32-bit integer and must
    // not wrap round to a valid record.
    const row rows[] = {
        {"last-done=8000\n", 7950},
        {"last-done=50\n", 1},  // not more than 49 jobs before it: from the first
        {"last-done=60\n", 10},
        {"tcp-port=2040\n", 1},
        {"last-done=99999999999\n", 0},  // beyond the last record: nothing
    };
    for (const row& r : rows) {
        write_file("/var/config/api.conf", r.api_conf);
        std::vector<int> ids = logged_ids();
        // Zero marks the row that expects an empty log. It is handled first because front and back
        // may not be called on an empty vector.
        if (r.first_logged == 0) {
            EXPECT_TRUE(ids.empty()) << r.api_conf;
            continue;
        }
        ASSERT_FALSE(ids.empty()) << r.api_conf;
        EXPECT_EQ(ids.front(), r.first_logged) << r.api_conf;
        EXPECT_EQ(ids.back(), last_id) << r.api_conf;
        // Together with the first and last id, the count shows that no record in between is lost
        // or printed twice.
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(last_id - r.first_logged + 1)) << r.api_conf;
    }
    // A small file is always logged from its first record.
    write_file("/var/config/api_stat.st", api_header() + api_record(1, 0) + api_record(2, 0));
    // In the large file a last-done beyond the last record gave an empty log. Here both records
    // are expected, so the file's size is what decides whether the value is used.
    write_file("/var/config/api.conf", "last-done=2000\n");
    EXPECT_EQ(logged_ids(), (std::vector<int>{1, 2}));
}

// A row of the packet-filter table. The number cell has no class attribute, unlike the cells after
// it.
std::string log_row(int number, const char* colour, const std::vector<std::string>& cells) {
    std::string row = std::string("<tr bgcolor=\"") + colour + "\">\n<td>" + std::to_string(number) + "</td>\n";
    for (const std::string& cell : cells) row += "<td class=\"normal\">" + cell + "</td>\n";
    return row + "</tr>\n";
}

TEST(StatusPages, PacketFilterLogRows) {
    page_capture capture;
    const std::string stamp = "Dec 27 01:44:31 ";
    const std::string fields = "IN=eth0 OUT= MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 "
                               "SRC=203.0.113.7 DST=192.168.2.1 LEN=60 TOS=0x00 PREC=0x00 TTL=52 ID=4242 DF ";
    // One view joins two files, this one first and then the one in the Mail directory. The last
    // line has none of the expected fields, so it is skipped and takes no number.
    write_file("/var/log/pktfilt-kvozToFWd.log",
               stamp + "router kernel: kvozToFWd: " + fields + "PROTO=TCP SPT=51515 DPT=23 WINDOW=5840 SYN\n" +
                   stamp + "router kernel: kvozToFWd: " + fields + "PROTO=ICMP TYPE=8 CODE=0 ID=1 SEQ=1\n" +
                   "short\n");
    // The forms with fewer details: ESP with its SPI, a bare protocol number, and ICMP without a
    // code. The last line also lacks the rule prefix, which must not change its time column.
    write_file("/var/log/Mail/pktfilt-kvozToFWd.log",
               stamp + "router kernel: kvozToFWd: " + fields + "PROTO=ESP SPI=0x1234\n" + stamp +
                   "router kernel: kvozToFWd: " + fields + "PROTO=47\n" + stamp + "router kernel: " + fields +
                   "PROTO=ICMP TYPE=3\n");
    const std::string source = "203.0.113.7";
    const std::string destination = "192.168.2.1";
    const std::string time = "Dec 27 01:44:31 router kernel";
    // The columns are time, source, destination, protocol, the two ports and details. A dash marks
    // a detail that the protocol doesn't have, whereas the bare protocol 47 leaves those cells
    // empty. The numbers run on from 3 to 4 across the two files, and odd rows are grey.
    EXPECT_EQ(capture.marker("pkt_filter_log aartTofvsp"),
              log_row(1, "#EEEEEE", {time, source, destination, "TCP", "51515", "23", "-"}) +
                  log_row(2, "#FFFFFF", {time, source, destination, "ICMP", "-", "-", "ICMP Type=8, ICMP Code=0"}) +
                  log_row(3, "#EEEEEE", {time, source, destination, "ESP", "-", "-", "SPI=0x1234"}) +
                  log_row(4, "#FFFFFF", {time, source, destination, "47", "", "", ""}) +
                  log_row(5, "#EEEEEE", {time, source, destination, "ICMP", "-", "-", "ICMP Type=3"}));

    // The views and their files; text from the log is escaped.
    struct row {
        const char* argument;
        const char* log;
    };
    const row rows[] = {
        {"aartTrfvsp", "/var/log/pktfilt-kvozThFWd.log"},
        {"laap", "/var/log/pktfilt-kvozAR.log"},
        {"userLog", "/var/log/Mail/pktfilt-kvozUSR.log"},
    };
    // Row numbers carry on from one marker to the next within the process. The five rows above
    // used 1 to 5, so the next view starts at 6, and moving these checks would change the numbers.
    int number = 6;
    for (const row& r : rows) {
        // A view without a log prints nothing and uses up no number.
        EXPECT_EQ(capture.marker(std::string("pkt_filter_log ") + r.argument), "") << r.argument;
        // The tag stands where the host and program name were above. The first column ends at the
        // first colon with a blank after it, so the colons within the time don't cut it short.
        write_file(r.log, stamp + "<b>: SRC=1.2.3.4 DST=5.6.7.8 PROTO=UDP SPT=1 DPT=2\n");
        EXPECT_EQ(capture.marker(std::string("pkt_filter_log ") + r.argument),
                  log_row(number, number % 2 ? "#EEEEEE" : "#FFFFFF",
                          {stamp + "&lt;b&gt;", "1.2.3.4", "5.6.7.8", "UDP", "1", "2", "-"}))
            << r.argument;
        ++number;
    }
    EXPECT_EQ(capture.marker("pkt_filter_log other"), "");
}

TEST(StatusPages, LiveFirewallRules) {
    page_capture capture;
    // The rule is added to the sandbox's own firewall. Its address makes it easy to find, and its
    // comment holds a character that has to be escaped in the page.
    ASSERT_EQ(run_command({"/bin/iptables", "-A", "INPUT", "-s", "10.7.7.7", "-m", "comment", "--comment", "x<y",
                           "-j", "ACCEPT"}),
              0);
    std::string printed = capture.marker("packetfilter_rules_display");
    EXPECT_TRUE(printed.starts_with("<PRE>\nChain INPUT")) << printed;
    EXPECT_TRUE(printed.ends_with("</PRE>\n")) << printed;
    EXPECT_NE(printed.find("10.7.7.7"), std::string::npos) << printed;
    EXPECT_NE(printed.find("x&lt;y"), std::string::npos) << printed;
    // The filter table, where the rule was added, has no PREROUTING chain, so this shows that
    // another table is listed as well.
    EXPECT_NE(printed.find("Chain PREROUTING"), std::string::npos) << printed;
    // The listing's temporary file must be gone afterwards.
    EXPECT_FALSE(exists("/var/tmp/packetfilterrules"));
}

TEST(StatusPages, PingAndTracerouteResults) {
    page_capture capture;
    // Before a first run there are no result files, and then not even the table is opened.
    EXPECT_EQ(capture.marker("ping"), "");
    EXPECT_EQ(capture.marker("traceroute"), "");
    write_file("/var/config/pingfile", "PING 10.0.0.1: 56 data bytes\n64 bytes from <10.0.0.1>\n");
    write_file("/var/config/traceroutefile", " 1  10.0.0.1  0.5 ms\n");
    // A line becomes a row with one blank added on each side, and only the first row follows the
    // table tag. The traceroute line already starts with a blank, so it shows two.
    EXPECT_EQ(capture.marker("ping"),
              "<table width=\"100%\"><tr><td class=\"normal\"> PING 10.0.0.1: 56 data bytes </td></tr>\n"
              "<tr><td class=\"normal\"> 64 bytes from &lt;10.0.0.1&gt; </td></tr>\n");
    EXPECT_EQ(capture.marker("traceroute"),
              "<table width=\"100%\"><tr><td class=\"normal\">  1  10.0.0.1  0.5 ms </td></tr>\n");
}

}  // namespace
