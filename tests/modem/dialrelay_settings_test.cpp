/*
 * Tests how the dial-out relay reads its port, its allowed networks and its on/off switch from
 * small files, and how a port number picks a serial device. The file tests run through tables of
 * contents and expected results, with a fresh scratch directory for each row so that no row sees
 * the file of another. Each of them also tries a missing file.
 */
#include "modem/dialrelay/dialrelay.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(DialrelaySettingsTest, TheDialOutPortComesFromItsInetdLine) {
    struct row {
        std::string content;
        int port;
    };
    // The first line that counts wins, so 6001 beats 7001. The name must stand at the very start
    // of the line, and the last line needs no newline.
    const row rows[] = {
        {"telnet-dialout,2323 stream tcp nowait root /bin/dialrelay\n", 2323},
        {"telnet,23 stream tcp\ntelnet-dialout,6001 stream\ntelnet-dialout,7001 stream\n", 6001},
        {"telnet,23 stream tcp nowait root /bin/telnetd\n", 5000},
        {"", 5000},
        // A number without a further word, or no number, does not count.
        {"telnet-dialout,2323\ntelnet-dialout,x 2\n", 5000},
        {"telnet-dialout,2323 \n", 5000},
        {" telnet-dialout,2323 stream\n", 5000},
        // A long line is read whole: its tail is no line of its own.
        {"telnet," + std::string(200, 'x') + "telnet-dialout,1234 stream\n", 5000},
        {"telnet-dialout,4000 stream", 4000},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        EXPECT_EQ(read_dialout_port(dir.write("inetd.conf", r.content)), r.port) << r.content;
    }
    scratch_dir dir;
    // A missing file gives -1, unlike a readable one without a usable line, which gives 5000.
    EXPECT_EQ(read_dialout_port(dir.path("missing")), -1);
}

TEST(DialrelaySettingsTest, ClientsMustLieInAnAllowedNetwork) {
    struct row {
        const char* networks;
        const char* address;
        int allowed;
    };
    const row rows[] = {
        {"192.168.1.0 255.255.255.0\n", "192.168.1.77", 1},
        {"192.168.1.0 255.255.255.0\n", "10.0.0.5", 0},
        {"192.168.1.0 255.255.255.0\n", "192.168.2.77", 0},
        {"10.0.0.0 255.0.0.0\n192.168.1.0 255.255.255.0\n", "192.168.1.1", 1},
        {"0.0.0.0 0.0.0.0\n", "10.0.0.5", 1},
        // The network's own host bits do not matter; the mask decides.
        {"192.168.1.99 255.255.255.0\n", "192.168.1.7", 1},
        {"192.168.1.7 255.255.255.255\n", "192.168.1.8", 0},
        {"0.0.0.0 255.0.0.0\n", "10.0.0.5", 0},
        {"192.168.1.0\n\n", "192.168.1.77", 0},
        {"", "127.0.0.1", 0},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        EXPECT_EQ(peer_allowed(r.address, dir.write("allowed_networks", r.networks)), r.allowed)
            << r.networks << r.address;
    }
    scratch_dir dir;
    EXPECT_EQ(peer_allowed("127.0.0.1", dir.path("missing")), 0);
}

TEST(DialrelaySettingsTest, OnlyAnEnabledServiceIsServed) {
    struct row {
        const char* content;  // null: no file
        int result;
    };
    // Here 0 means enabled. The value must match whole, so "enabled" is refused although it begins
    // with "enable".
    const row rows[] = {
        {"auth=enable\n", 0}, {"auth=disable\n", 1}, {"auth=enabled\n", 1}, {"other=enable\n", 1}, {nullptr, 1},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        std::string path = r.content ? dir.write("admin_dialout_auth", r.content) : dir.path("missing");
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* client = open_memstream(&text, &size);
        EXPECT_EQ(dialout_auth_enabled(client, path), r.result);
        // Closing the stream brings text and size up to date, so it comes before the comparison;
        // the buffer is still the test's to free.
        std::fclose(client);
        EXPECT_EQ(std::string(text, size),
                  r.result == 0 ? "" : "Authentication is Disabled or May not be configured\n");
        std::free(text);
    }
}

TEST(DialrelaySettingsTest, PortsFrom8000To8007SelectTheSerialPorts) {
    // The last letter follows the distance from 8000, so 8003 gives the fourth, d. Ports just
    // outside the range, and the default 5000, give an empty name.
    const std::pair<int, const char*> rows[] = {
        {8000, "/dev/ttyMU1a"}, {8003, "/dev/ttyMU1d"}, {8007, "/dev/ttyMU1h"},
        {7999, ""},             {8008, ""},             {5000, ""},
    };
    for (const auto& [port, device] : rows) EXPECT_EQ(serial_port_device(port), device) << port;
}

}  // namespace
