/*
 * Exercises the readers and writers of line-based settings files: key=value files, option lines,
 * PPP secrets, plain lists and tables of separated fields. Most tests run a table of cases, each
 * writing a small file into a scratch directory, calling one function and comparing both its
 * return value and the whole file afterwards. The functions report success in different ways, as 1
 * and 0, as 0 and -1, or as "SUCCESS" and "ERROR", so each test checks the form of its own
 * function. Several tests also list the directory, because a rewrite must leave no temporary file
 * behind.
 */
#include "common/config_file.h"

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using std::nullopt;

// Unlike a check of the permission bits alone, this also keeps the set-id and sticky bits. A file
// that can't be examined gives 0.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

TEST(ConfigFileTest, GetConfigValueMatchesKeyFollowedByEquals) {
    struct row {
        std::string content;
        std::string key;
        int found;
        std::string value;
    };
    // "note=" and 250 letters make exactly 255 bytes, so "password=x" begins at offset 255. A
    // reader that took lines in pieces of that size would mistake it for a line of its own.
    const std::string long_line = "note=" + std::string(250, 'a') + "password=x\n";
    // The first match wins, the value runs to the end of the line and may contain "=" itself, and
    // a last line without a line break counts. Case matters, and a blank before the "=" makes it
    // another key.
    const row rows[] = {
        {"keyx=1\nkey=2\n", "key", 1, "2"},
        {"key=1\nkey=2\n", "key", 1, "1"},
        {"a=1\nkey=x=y\n", "key", 1, "x=y"},
        {"a=1\nkey=last", "key", 1, "last"},
        {"key=\n", "key", 1, ""},
        {"KEY=1\nkey =2\n", "key", 0, "preset"},
        {long_line, "password", 0, "preset"},
        {long_line + "password=y\n", "password", 1, "y"},
        {long_line, "note", 1, std::string(250, 'a') + "password=x"},
        {"note=" + std::string(20000, 'b') + "\nlast=z\n", "last", 1, "z"},  // beyond one read block
    };
    scratch_dir dir;
    for (const row& r : rows) {
        std::string path = dir.write("conf", r.content);
        // Preset so that a key that isn't found can be told from one with an empty value: the
        // first must leave the variable alone, the second must clear it.
        std::string out = "preset";
        EXPECT_EQ(get_config_value(path, r.key, out), r.found) << r.content;
        EXPECT_EQ(out, r.value) << r.content;
    }
    std::string out = "preset";
    EXPECT_EQ(get_config_value(dir.path("missing"), "key", out), 0);
    EXPECT_EQ(out, "preset");
}

TEST(ConfigFileTest, SetConfigValueRewritesEveryLineOfTheKeyInPlace) {
    struct row {
        std::optional<std::string> before;  // nullopt: no file
        std::string key;
        std::string value;
        std::string after;
    };
    // Traced for the third row: both "key" lines become key=v in their places and a=2 stays
    // between them, so no stale duplicate is left. An unfinished last line gets its line break
    // before a new key is appended, so "a=1" doesn't become "a=1b=v".
    const row rows[] = {
        {nullopt, "key", "v", "key=v\n"},
        {"a=1\nb=2\n", "c", "3", "a=1\nb=2\nc=3\n"},
        {"key=1\na=2\nkey=3\n", "key", "v", "key=v\na=2\nkey=v\n"},
        {"keyx=1\n", "key", "v", "keyx=1\nkey=v\n"},
        {"a=1", "b", "v", "a=1\nb=v\n"},
        {"a=1\nk=old", "k", "a=b", "a=1\nk=a=b\n"},
        {"", "k", "", "k=\n"},
    };
    scratch_dir dir;
    for (const row& r : rows) {
        std::string path = dir.path("conf");
        // The previous row's file must go, or the row without a file would rewrite it instead of
        // creating one.
        unlink(path.c_str());
        if (r.before) dir.write("conf", *r.before);
        EXPECT_EQ(set_config_value(path, r.key, r.value), 1);
        EXPECT_EQ(scratch_dir::read(path), r.after) << r.before.value_or("(missing)");
    }
}

TEST(ConfigFileTest, GetConfigValuesReadsSeveralKeysInOnePass) {
    scratch_dir dir;
    std::string path = dir.write("conf", "a=1\nnoequals\nb=2\na=3\nc=4\n");

    // Three values found (a, b, a again) end the pass before c.
    std::vector<std::string> values = {"-", "-", "-"};
    EXPECT_EQ(get_config_values(path, 3, {"a", "b", "c"}, values), 1);
    // The repeated key counts toward the three and overwrites its earlier value, 1 by 3; c keeps
    // its preset.
    EXPECT_EQ(values, (std::vector<std::string>{"3", "2", "-"}));

    // The key list ends at its first empty key.
    values = {"-", "-", "-"};
    // Five values are asked for but only one is found; reaching the end of the file first is still
    // a success. b, behind the empty key, isn't looked for.
    EXPECT_EQ(get_config_values(path, 5, {"c", "", "b"}, values), 1);
    EXPECT_EQ(values, (std::vector<std::string>{"4", "-", "-"}));

    EXPECT_EQ(get_config_values(dir.path("missing"), 1, {"a"}, values), 0);
}

TEST(ConfigFileTest, IsEnableDisableTakesPrefixesOfEitherWord) {
    // The empty string is a prefix of both words and therefore passes.
    for (const char* yes : {"", "e", "enable", "dis", "disable"}) EXPECT_EQ(is_enable_disable(yes), 1) << yes;
    // Text longer than either word fails, as do other letters and another case.
    for (const char* no : {"enabled", "x", "Enable", "disabled "}) EXPECT_EQ(is_enable_disable(no), 0) << no;
}

TEST(ConfigFileTest, WritersRefuseLineBreaksAndSeparatorsAndLeaveTheFileAlone) {
    scratch_dir dir;
    // One line for each format the writers handle, so that each of them works on a file it could
    // otherwise change.
    const std::string original = "a=1\nx y\n10.0.0.1:10.0.0.2\nu\t*\ts\t\neth1 eth2\n";
    using write_fn = std::function<bool(const std::string&)>;  // true: the writer refused
    // Each entry turns its function's own failure value into true. The reason for refusing shows
    // in the value "1\nroot=1": written as it stands, it would add a line root=1 of its own. A
    // blank or TAB in a user name, or the delimiter in a field value, would shift the fields
    // behind it in the same way.
    const std::pair<const char*, write_fn> writers[] = {
        {"key with =", [](auto& p) { return set_config_value(p, "a=b", "1") == 0; }},
        {"key with LF", [](auto& p) { return set_config_value(p, "a\nb", "1") == 0; }},
        {"value with LF", [](auto& p) { return set_config_value(p, "a", "1\nroot=1") == 0; }},
        {"value with CR", [](auto& p) { return set_config_value(p, "a", "1\r") == 0; }},
        {"option value with LF", [](auto& p) { return set_option_line(p, "x", "1\ny", 0) == "ERROR"; }},
        {"option key with CR", [](auto& p) { return set_option_line(p, "x\r", nullopt, 0) == "ERROR"; }},
        {"replacement with inner LF",
         [](auto& p) { return replace_lines_containing(p, "x", "a\nb\n") == "ERROR"; }},
        {"list item with LF", [](auto& p) { return add_line_if_absent(p, "new\nitem") == 0; }},
        {"user with blank", [](auto& p) { return pppd_secrets_edit(p, "a b", "s", "s", 1) == "ERROR"; }},
        {"user with TAB", [](auto& p) { return pppd_secrets_edit(p, "a\tb", "s", "s", 1) == "ERROR"; }},
        {"secret with LF", [](auto& p) { return pppd_secrets_edit(p, "u", "s\nx", "s\nx", 1) == "ERROR"; }},
        {"secret to write with blank",
         [](auto& p) { return pppd_secrets_edit(p, "u", "s", "s x", 1) == "ERROR"; }},
        {"field value with delimiter", [](auto& p) { return replace_field_value(p, "eth1", "a b", " ") == -1; }},
        {"field value with LF", [](auto& p) { return replace_field_value(p, "eth1", "a\n", " ") == -1; }},
    };
    for (const auto& [name, refused] : writers) {
        // Written afresh for each writer, so that one failing case doesn't spoil the next.
        std::string path = dir.write("conf", original);
        EXPECT_TRUE(refused(path)) << name;
        EXPECT_EQ(scratch_dir::read(path), original) << name;
    }
    // A refused write must not leave a temporary file either.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"conf"});
}

TEST(ConfigFileTest, RewritesKeepTheModeAndSecretFilesAreCreatedPrivate) {
    scratch_dir dir;
    // A new file's mode depends on which file it is: modem_conf, which holds a PIN, is created
    // 0600, and sntp_conf below 0644.
    EXPECT_EQ(set_config_value(dir.path("modem_conf"), "pin", "1234"), 1);
    EXPECT_EQ(mode_of(dir.path("modem_conf")), 0600u);
    EXPECT_EQ(set_config_value(dir.path("sntp_conf"), "status", "enable"), 1);
    EXPECT_EQ(mode_of(dir.path("sntp_conf")), 0644u);

    std::string path = dir.write("kept", "a=1\n");
    // 0640 is neither of the two modes used for new files, so finding it after the rewrites shows
    // that it was carried over from the old file.
    chmod(path.c_str(), 0640);
    EXPECT_EQ(set_config_value(path, "a", "2"), 1);
    EXPECT_EQ(set_option_line(path, "b", "3", 0), "SUCCESS");
    EXPECT_EQ(mode_of(path), 0640u);

    // No temporary file is left behind.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"kept", "modem_conf", "sntp_conf"}));
}

TEST(ConfigFileTest, TwoProcessesRewritingFilesOfOneDirectoryDoNotDisturbEachOther) {
    scratch_dir dir;
    // The two files differ in their fixed line, so content that ended up in the wrong file would
    // show.
    const std::string paths[] = {dir.write("first", "n=0\nfixed=first\n"),
                                 dir.write("second", "n=0\nfixed=second\n")};
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            bool ok = true;
            // The call stands before "&& ok", so the loop goes on writing after a failure; the
            // other way round, one failure would stop all further calls.
            for (int i = 1; i <= 300; ++i) ok = set_config_value(paths[c], "n", std::to_string(i)) == 1 && ok;
            // _exit leaves the child at once, without running the exit handlers or flushing the
            // output buffers it inherited from the test process.
            _exit(ok ? 0 : 1);
        }
    }
    // Both children must have ended before the files are read, or the last value might not be
    // written yet.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Each process wrote 1 to 300 in turn, so 300 must be the final value, with the file's own
    // fixed line intact.
    EXPECT_EQ(scratch_dir::read(paths[0]), "n=300\nfixed=first\n");
    EXPECT_EQ(scratch_dir::read(paths[1]), "n=300\nfixed=second\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"first", "second"}));
}

TEST(ConfigFileTest, OptionLines) {
    struct row {
        std::optional<std::string> before;
        std::string key;
        std::optional<std::string> value;
        // Mode 0 replaces the lines that begin with the key. Mode 1 is used with an address pair
        // and replaces the existing pair even though its addresses differ.
        int mode;
        std::string after;
    };
    const row rows[] = {
        // A plain prefix test: "mtu" rewrites the mtu-extra line too.
        {"mtu 1400\nmtu-extra 1\nasync\n", "mtu", "1500", 0, "mtu 1500\nmtu 1500\nasync\n"},
        {"noauth\n", "debug", nullopt, 0, "noauth\ndebug\n"},
        {"lock\n10.0.0.1:10.0.0.2\n", "10.1.1.1:10.1.1.2", nullopt, 1, "lock\n10.1.1.1:10.1.1.2\n"},
        {"lock\n", "10.1.1.1:10.1.1.2", nullopt, 1, "lock\n10.1.1.1:10.1.1.2\n"},
        {nullopt, "lcp-echo-interval", "5", 0, "lcp-echo-interval 5\n"},
    };
    scratch_dir dir;
    for (const row& r : rows) {
        std::string path = dir.path("options");
        unlink(path.c_str());
        if (r.before) dir.write("options", *r.before);
        std::optional<std::string_view> value;
        // Without a value the option is written as a bare word, such as "debug".
        if (r.value) value = *r.value;
        EXPECT_EQ(set_option_line(path, r.key, value, r.mode), "SUCCESS");
        EXPECT_EQ(scratch_dir::read(path), r.after) << r.before.value_or("(missing)");
    }

    // Reading is stricter than writing: mtu-extra comes first but isn't taken for mtu, so the
    // answer is 1400.
    std::string path = dir.write("options", "mtu-extra 1\nmtu 1400\nmtu\n");
    std::string out = "preset";
    EXPECT_EQ(get_option_value(path, "mtu", out), 1);
    EXPECT_EQ(out, "1400");
    EXPECT_EQ(get_option_value(path, "mru", out), 0);
    // An option that isn't found leaves the earlier result in place.
    EXPECT_EQ(out, "1400");
}

TEST(ConfigFileTest, ReplaceLinesContaining) {
    scratch_dir dir;
    std::string path = dir.write("options", "#debug\nlock\n#debug and more\n");
    EXPECT_EQ(replace_lines_containing(path, "#debug", "debug"), "SUCCESS");
    // The whole line is replaced, not only the matching part: "#debug and more" becomes "debug".
    EXPECT_EQ(scratch_dir::read(path), "debug\nlock\ndebug\n");
    // The text may match anywhere in a line, here behind the "#". A line break at the end of the
    // replacement isn't doubled.
    EXPECT_EQ(replace_lines_containing(path, "debug", "#debug\n"), "SUCCESS");
    EXPECT_EQ(scratch_dir::read(path), "#debug\nlock\n#debug\n");

    // Without a match the file stays as it was and no temporary is left.
    EXPECT_EQ(replace_lines_containing(path, "nomatch", "x"), "ERROR");
    EXPECT_EQ(scratch_dir::read(path), "#debug\nlock\n#debug\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"options"});

    // An empty search text would match each line and replace the whole file, so it is refused, as
    // is an empty path.
    EXPECT_EQ(replace_lines_containing(path, "", "x"), "ERROR");
    EXPECT_EQ(replace_lines_containing("", "lock", "x"), "ERROR");
    EXPECT_EQ(replace_lines_containing(dir.path("missing"), "lock", "x"), "ERROR");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"options"});
}

TEST(ConfigFileTest, SplitMultiValueLinesLooksForTheDelimiterAfterAWordAndABlank) {
    // In the first row the comma follows the word "ms-dns" and a blank, which counts. "a,b" has no
    // blank ahead of the comma, and " x,y" begins with the blank and has no word before it.
    const std::pair<std::string, int> rows[] = {
        {"plugin radius.so\nms-dns 1.1.1.1,2.2.2.2\n", 1},
        {"word ,x\n", 1},
        {"a,b\n", 0},
        {" x,y\n", 0},
        {"plugin radius.so\n", 0},
    };
    scratch_dir dir;
    for (const auto& [content, expected] : rows)
        EXPECT_EQ(split_multi_value_lines(dir.write("options", content), ','), expected) << content;
    EXPECT_EQ(split_multi_value_lines(dir.path("missing"), ','), 0);
    // The last row's content is still there as written.
    EXPECT_EQ(scratch_dir::read(dir.path("options")), "plugin radius.so\n");
}

TEST(ConfigFileTest, PppdSecretsAddAndDelete) {
    scratch_dir dir;
    std::string path = dir.path("chap-secrets");
    // Mode 1 appends without looking for an existing line, so alice and bob end up in the file
    // twice. An empty secret is written as a pair of quotes, and so is a missing last argument:
    // carol's "s3" is not stored.
    EXPECT_EQ(pppd_secrets_edit(path, "alice", "s1", "s1", 1), "SUCCESS");
    EXPECT_EQ(pppd_secrets_edit(path, "bob", "", "ignored", 1), "SUCCESS");
    EXPECT_EQ(pppd_secrets_edit(path, "carol", "s3", nullopt, 1), "SUCCESS");
    EXPECT_EQ(pppd_secrets_edit(path, "alice", "s1", "s1", 1), "SUCCESS");
    EXPECT_EQ(pppd_secrets_edit(path, "bob", "", nullopt, 1), "SUCCESS");
    EXPECT_EQ(scratch_dir::read(path),
              "alice\t*\ts1\t\n"
              "bob\t*\t\"\"\t\n"
              "carol\t*\t\"\"\t\n"
              "alice\t*\ts1\t\n"
              "bob\t*\t\"\"\t\n");
    // The file was created by the first call, and as it holds secrets, it is private from the
    // start.
    EXPECT_EQ(mode_of(path), 0600u);

    // Deleting by secret drops the first line of the user with that secret; a wrong secret
    // drops nothing; the empty secret drops every line of the user holding "".
    EXPECT_EQ(pppd_secrets_edit(path, "alice", "s1", nullopt, 2), "SUCCESS");
    EXPECT_EQ(pppd_secrets_edit(path, "carol", "wrong", nullopt, 2), "SUCCESS");
    // The empty secret behaves differently: both of bob's lines go in one call.
    EXPECT_EQ(pppd_secrets_edit(path, "bob", "", nullopt, 2), "SUCCESS");
    EXPECT_EQ(scratch_dir::read(path), "carol\t*\t\"\"\t\nalice\t*\ts1\t\n");

    EXPECT_EQ(pppd_secrets_edit("", "alice", "s", "s", 1), "ERROR");
    // Modes other than 1 for adding and 2 for deleting are refused.
    EXPECT_EQ(pppd_secrets_edit(path, "alice", "s", "s", 3), "ERROR");
}

TEST(ConfigFileTest, ListFiles) {
    scratch_dir dir;
    // None of the list functions creates a missing file, not even the one that adds a line; the
    // empty directory listing below proves it.
    EXPECT_EQ(add_line_if_absent(dir.path("missing"), "x"), 0);
    EXPECT_EQ(line_present(dir.path("missing"), "x"), 0);
    EXPECT_EQ(delete_matching_lines(dir.path("missing"), "x"), 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});

    // The last line has no line break. It must still be recognised as "sntp", and "snt" must start
    // on a new line behind it.
    std::string path = dir.write("list", "dhcpd\nsntp");
    EXPECT_EQ(add_line_if_absent(path, "sntp"), 1);
    // Whole lines are compared, so "sntp" doesn't count as "snt" being there. Finding the line
    // already present also returns 1.
    EXPECT_EQ(add_line_if_absent(path, "snt"), 1);
    EXPECT_EQ(add_line_if_absent(path, "dhcpd"), 1);
    EXPECT_EQ(scratch_dir::read(path), "dhcpd\nsntp\nsnt\n");
    EXPECT_EQ(line_present(path, "snt"), 1);
    EXPECT_EQ(line_present(path, "sn"), 0);

    dir.write("list", "a\nb\na\nab\na");
    EXPECT_EQ(delete_first_matching_line(path, "a"), 1);
    // Only the first "a" goes; the rest is copied as it is, including the last line without its
    // line break.
    EXPECT_EQ(scratch_dir::read(path), "b\na\nab\na");
    EXPECT_EQ(delete_matching_lines(path, "a"), 1);
    // Here each "a" goes, with or without a line break, but "ab" stays. Finding nothing to delete
    // also returns 1.
    EXPECT_EQ(scratch_dir::read(path), "b\nab\n");
    EXPECT_EQ(delete_matching_lines(path, "zz"), 1);
    EXPECT_EQ(scratch_dir::read(path), "b\nab\n");
}

TEST(ConfigFileTest, LookupNetworkField) {
    scratch_dir dir;
    std::string path = dir.write("networks",
                                 "LANX 1.1.1.0 255.0.0.0\n"
                                 "LAN 192.168.1.0 255.255.255.0\n"
                                 "ANY 0.0.0.0 0.0.0.0\n"
                                 "ODD 10.0.0.0 255.0.255.0\n");
    const std::tuple<std::string, char, std::string> rows[] = {
        {"LAN", 'i', "192.168.1.0"},    {"LAN", 'm', "255.255.255.0"}, {"LAN", 'b', "192.168.1.0/24"},
        {"LANX", 'b', "1.1.1.0/8"},     {"ANY", 'b', "ERROR"},         {"ODD", 'b', "ERROR"},
        {"ANY", 'm', "0.0.0.0"},        {"LA", 'i', "ERROR"},          {"LAN", 'x', "ERROR"},
    };
    for (const auto& [name, mode, expected] : rows)
        EXPECT_EQ(lookup_network_field(path, name, mode), expected) << name << " " << mode;
    EXPECT_EQ(lookup_network_field(dir.path("missing"), "LAN", 'i'), "ERROR");
}

TEST(ConfigFileTest, FieldValuePresent) {
    scratch_dir dir;
    std::string path = dir.write("table",
                                 "allow  LAN   WAN http\n"
                                 "key=LAN2\n"
                                 "a:b:\"LAN3\"\n"
                                 "LAN4\n"
                                 "whole line");
    struct row {
        std::string value;
        std::string delimiter;
        // Characters that surround the value in the file; 0 stands for none.
        char prefix, suffix;
        int field;
        int expected;
    };
    // Fields count from 1. LAN3 is stored in quotes and is found only if the quotes are given as
    // prefix and suffix. An empty delimiter makes the whole line field 1, so "LAN" alone matches
    // nothing there, and a field number beyond the end of the line is simply not found.
    const row rows[] = {
        {"LAN", " ", 0, 0, 2, 1},   // runs of blanks count as one
        {"WAN", " ", 0, 0, 3, 1},   {"WAN", " ", 0, 0, 2, 0},     {"LAN2", "=", 0, 0, 2, 1},
        {"key", "=", 0, 0, 1, 1},   {"LAN3", ":", '"', '"', 3, 1}, {"LAN3", ":", 0, 0, 3, 0},
        {"LAN4", " ", 0, 0, 1, 0},  // a line without the delimiter is not looked at
        {"LAN4", "", 0, 0, 1, 1},   {"whole line", "", 0, 0, 1, 1}, {"LAN", "", 0, 0, 1, 0},
        {"http", " ", 0, 0, 5, 0},
    };
    for (const row& r : rows) {
        field_reference ref{path, "label", r.delimiter, r.prefix, r.suffix, r.field};
        EXPECT_EQ(field_value_present(r.value, ref), r.expected) << r.value << " field " << r.field;
    }
    const std::string missing_path = dir.path("missing");
    field_reference missing{missing_path, "label", " ", 0, 0, 1};
    EXPECT_EQ(field_value_present("allow", missing), 0);
}

TEST(ConfigFileTest, RouteLookupTakesTheGatewayOfTheNamedRow) {
    scratch_dir dir;
    std::string path = dir.write("routes", "net office 10.0.0.1\nhost office 10.0.0.2\nnet lab\n");
    std::string gateway = "preset";
    // Two rows are named office; the first one wins, and its first word, net or host, plays no
    // part.
    EXPECT_EQ(route_lookup(path, "office", gateway), 1);
    EXPECT_EQ(gateway, "10.0.0.1");
    // The lab row has no gateway, which counts as not found and leaves the variable alone. "net"
    // then fails because only the second word is the name.
    EXPECT_EQ(route_lookup(path, "lab", gateway), 0);
    EXPECT_EQ(route_lookup(path, "net", gateway), 0);
    EXPECT_EQ(gateway, "10.0.0.1");
}

TEST(ConfigFileTest, SplitFields) {
    // Leading, trailing and repeated delimiters produce no empty fields.
    EXPECT_EQ(split_fields("  a \tb\t\tc ", " \t"), (std::vector<std::string>{"a", "b", "c"}));
    // The limit cuts the rest off; the second field is "b", not "b,c,d".
    EXPECT_EQ(split_fields("a,b,c,d", ",", 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_fields("", " "), std::vector<std::string>{});
    // Only the first 255 bytes of the text are split.
    auto fields = split_fields(std::string(250, 'x') + " abcdefgh", " ");
    // 250 letters and the blank use up 251 bytes, so only four letters of the second word remain.
    EXPECT_EQ(fields, (std::vector<std::string>{std::string(250, 'x'), "abcd"}));
}

TEST(ConfigFileTest, ReplaceFieldValueChangesOnlyEqualFields) {
    scratch_dir dir;
    // Builds 70 one-letter fields with a blank after each, so that eth1 is the 71st field of its
    // line and must still be found.
    std::string many(70 * 2, ' ');
    for (std::size_t i = 0; i < many.size(); i += 2) many[i] = 'f';
    many += "eth1";
    std::string before = "set lan ip eth1\n"
                         "masq  eth1  eth10\n"
                         "eth10 untouched\n"
                         "no delimiter eth1x\n" +
                         many + "\n"
                         "last eth1";
    std::string path = dir.write("buildrun", before);
    EXPECT_EQ(replace_field_value(path, "eth1", "br0", " "), 0);
    // The double blanks stay as they were, eth10 and eth1x are other values, and the last line
    // gains a line break.
    EXPECT_EQ(scratch_dir::read(path), "set lan ip br0\n"
                                       "masq  br0  eth10\n"
                                       "eth10 untouched\n"
                                       "no delimiter eth1x\n" +
                                           many + "\n"
                                           "last br0\n");

    std::string aliases = dir.write("if-aliases", "eth1:1::10.0.0.1\neth1\n");
    EXPECT_EQ(replace_field_value(aliases, "eth1", "br0", ":"), 0);
    // The empty field between the two colons is kept. The second line is left alone because it
    // contains no delimiter, although its text is equal to the value.
    EXPECT_EQ(scratch_dir::read(aliases), "br0:1::10.0.0.1\neth1\n");

    EXPECT_EQ(replace_field_value(dir.path("missing"), "eth1", "br0", " "), -1);
}

}  // namespace
