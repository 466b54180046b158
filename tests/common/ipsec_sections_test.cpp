/*
 * Exercises lookups and edits on two text formats: a conf file of sections with tab-indented
 * key=value lines, and a list of connections with colon-separated fields. Edits are followed by a
 * comparison of the whole file, so damage to a neighbouring section shows up. Reads separate a
 * missing file (0) from a missing entry (2), while edits answer 1 or 0.
 */
#include "common/ipsec_sections.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

namespace {

// Holds two nearly equal headers, "conn vpn " and "conn vpn", with different left values, so a
// lookup reveals which section it used. The last section has no entries.
const std::string conf =
    "config setup\n"
    "\tplutodebug=none\n"
    "\n"
    "conn vpn \n"
    "\tleft=9.9.9.9\n"
    "\n"
    "conn vpn\n"
    "\t#gw.example\n"
    "\tleft=1.2.3.4\n"
    "\tright=%any\n"
    "\n"
    "conn empty\n"
    "\n";

TEST(IpsecSectionsTest, ConfGet) {
    struct row {
        int mode;
        std::string name, key;
        int result;
        std::string value;
    };
    // Mode 1 searches the file from the top whatever the section, while mode 2 stays inside the
    // named conn. With an empty key, mode 2 returns the section's "#" line.
    const row rows[] = {
        {1, "", "plutodebug", 1, "none"},
        {1, "", "left", 1, "9.9.9.9"},  // first in the file: the section "vpn " with a blank
        {2, "vpn", "left", 1, "1.2.3.4"},
        {2, "vpn", "right", 1, "%any"},
        {2, "vpn", "", 1, "#gw.example"},
        {2, "vpn", "plutodebug", 2, ""},  // a key of another section
        {2, "empty", "", 2, ""},
        {2, "missing", "left", 2, ""},
    };
    scratch_dir dir;
    std::string path = dir.write("ipsec.conf", conf);
    for (const row& r : rows) {
        std::string value;
        EXPECT_EQ(ipsec_conf_get(path, r.mode, r.name, r.key, value), r.result) << r.name << r.key;
        EXPECT_EQ(value, r.value) << r.name << " " << r.key;
    }
    std::string value;
    EXPECT_EQ(ipsec_conf_get(dir.path("missing"), 1, "", "left", value), 0);
}

TEST(IpsecSectionsTest, ConfGetTrailingBlankHeaderIsNotTheSection) {
    scratch_dir dir;
    std::string path = dir.write("ipsec.conf", "conn vpn \n\tleft=1\n\n");
    std::string value;
    // With no exact header to fall back on, a lookup that trimmed the name would return 1 here.
    EXPECT_EQ(ipsec_conf_get(path, 2, "vpn", "left", value), 2);
}

TEST(IpsecSectionsTest, ConfSetAppendsAndEditsSections) {
    scratch_dir dir;
    std::string path = dir.write("ipsec.conf", "config setup\n\tplutodebug=none\n\n");
    // Mode 3 creates the section on the first call. The second call finds it and adds to it, so
    // the result has one "conn vpn" header.
    EXPECT_EQ(ipsec_conf_set(path, 3, "vpn", "left", "1.2.3.4"), 1);
    EXPECT_EQ(ipsec_conf_set(path, 3, "vpn", "right", "%any"), 1);
    EXPECT_EQ(ipsec_conf_set(path, 2, "vpn", "left", "5.6.7.8"), 1);
    // An empty key places the "#" line ahead of left; repeating the call succeeds without adding a
    // second copy.
    EXPECT_EQ(ipsec_conf_set(path, 2, "vpn", "", "#gw.example"), 1);
    EXPECT_EQ(ipsec_conf_set(path, 2, "vpn", "", "#gw.example"), 1);  // already first
    // Mode 1 edits "config setup": an existing key is replaced, and a new one goes in before the
    // empty line that closes the section.
    EXPECT_EQ(ipsec_conf_set(path, 1, "", "plutodebug", "all"), 1);
    EXPECT_EQ(ipsec_conf_set(path, 1, "", "klipsdebug", "none"), 1);
    EXPECT_EQ(scratch_dir::read(path),
              "config setup\n\tplutodebug=all\n\tklipsdebug=none\n\n"
              "conn vpn\n\t#gw.example\n\tleft=5.6.7.8\n\tright=%any\n\n");
}

TEST(IpsecSectionsTest, ConfSetRefusals) {
    scratch_dir dir;
    const std::string before = "conn a\n\tleft=1\nconn b\n\tleft=2\n\n";
    std::string path = dir.write("ipsec.conf", before);
    EXPECT_EQ(ipsec_conf_set(path, 2, "missing", "left", "1"), 0);
    EXPECT_EQ(ipsec_conf_set(path, 1, "", "plutodebug", "all"), 0);  // no "config setup"
    // The line break in the value would put another header into the file, so the edit is refused.
    EXPECT_EQ(ipsec_conf_set(path, 2, "a", "left", "1\nconn x"), 0);
    EXPECT_EQ(scratch_dir::read(path), before);
    EXPECT_EQ(ipsec_conf_set(dir.path("missing"), 3, "a", "left", "1"), 0);
    // Mode 3 may add a section but does not create the file.
    EXPECT_FALSE(std::filesystem::exists(dir.path("missing")));

    // Without an empty line between them, "conn b" belongs to the section of "a".
    EXPECT_EQ(ipsec_conf_set(path, 2, "a", "right", "3"), 1);
    EXPECT_EQ(scratch_dir::read(path), "conn a\n\tleft=1\nconn b\n\tleft=2\n\tright=3\n\n");
}

TEST(IpsecSectionsTest, ConnectionField) {
    scratch_dir dir;
    std::string path = dir.write("ipsec.connections",
                                 "vpn:e:m:d:eth1:lan:Any:none:e:0.0.0.0\n"
                                 "vpn2:d:i:e:eth1:lan:peer:net:d:1.1.1.1\n"
                                 "vpn3:enable:m:d:eth2:lan:x:none:d:0.0.0.0\n");
    struct row {
        std::string name;
        int n;
        int result;
        std::string value;
    };
    // Fields count from 0. In fields 1, 3 and 8 an "e" reads as "checked", and the "d" in field 1
    // of vpn2 reads as an empty string; field 2 comes back as written. The name must match in
    // full, so "vp" finds nothing, and field 10 lies past the last one, 9.
    const row rows[] = {
        {"vpn", 0, 1, "vpn"},      {"vpn", 1, 1, "checked"},   {"vpn2", 1, 1, ""},
        {"vpn2", 2, 1, "i"},       {"vpn2", 3, 1, "checked"},  {"vpn", 8, 1, "checked"},
        {"vpn2", 9, 1, "1.1.1.1"}, {"vpn2", 6, 1, "peer"},     {"vp", 0, 0, "untouched"},
        {"", 10, 2, "untouched"},
    };
    for (const row& r : rows) {
        // The preset text shows that a failed lookup leaves the caller's value alone.
        std::string value = "untouched";
        EXPECT_EQ(ipsec_connection_field(path, r.name, r.n, value), r.result) << r.name << r.n;
        EXPECT_EQ(value, r.value) << r.name << " " << r.n;
    }
    std::string value;
    EXPECT_EQ(ipsec_connection_field(dir.path("missing"), "vpn", 0, value), 0);
}

TEST(IpsecSectionsTest, DropLines) {
    scratch_dir dir;
    std::string path = dir.write("t", "a:1\nab:2\na 3\na:4\nb:5\n");
    // A line matches when "a" is followed by one of the characters in ": ", which spares "ab:2".
    // The limit of 2 is used up by "a:1" and "a 3", so "a:4" stays.
    EXPECT_EQ(ipsec_conf_drop_lines(path, "a", ": ", 2), 1);
    EXPECT_EQ(scratch_dir::read(path), "ab:2\na:4\nb:5\n");
    EXPECT_EQ(ipsec_conf_drop_lines(dir.path("missing"), "a", ":", 1), 0);
}

}  // namespace
