// The page renderer in process: markers, sections, page arguments, escaping, the keyword
// dispatch and the path checks, with a stand-in configuration manager on a loopback port.
#include "web/pagefill/generators.h"
#include "web/pagefill/pagefill.h"
#include "support/fake_daemon.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <unistd.h>

namespace {

// A reply as the configuration manager sends it: the text NUL-padded to 1024 bytes.
std::string config_reply(std::string text) {
    // A text shorter than 1024 bytes is filled up with NULs, so "42" is followed by 1022 of them;
    // a longer one would be cut.
    text.resize(1024, '\0');
    return text;
}

// Page output captured in memory; the page state reset for each test.
class PageRender : public ::testing::Test {
protected:
    // The reset must come first, as it would wipe the stream, directory and model set after it.
    // The memory stream writes through buffer_ and size_, so both members must outlive it.
    void SetUp() override {
        page() = page_state{};
        page().out = open_memstream(&buffer_, &size_);
        page().page_dir = dir_.path("");
        set_default_model_info(page().model);
    }
    // The stream has to be closed before its buffer is freed, because it may still write there
    // until then. The buffer comes from open_memstream and belongs to the caller. The last reset
    // drops the pointer to the closed stream from the shared state.
    void TearDown() override {
        std::fclose(page().out);
        std::free(buffer_);
        page() = page_state{};
    }
    // Returns what was printed since the last call. The flush brings buffer_ and size_ up to date,
    // and the text is copied before the rewind lets later output overwrite it. A second call with
    // no output between gives an empty string.
    std::string printed() {
        std::fflush(page().out);
        std::string text(buffer_, size_);
        std::rewind(page().out);
        return text;
    }
    // The text of one line; a stand-in manager answers the reply to one request (recorded).
    std::string expand(const std::string& line, const std::optional<std::string>& reply = std::nullopt) {
        if (!reply) {
            expand_markers(line);
            return printed();
        }
        fake_daemon manager;
        page().config_port = manager.port();
        manager.serve(1, config_reply(*reply));
        expand_markers(line);
        requests_ = manager.finish();
        return printed();
    }

    // Serves as the page directory and also holds the templates and settings files the tests
    // write.
    scratch_dir dir_;
    // Filled only by expand() when it is given a reply; other calls leave the earlier content.
    std::vector<std::string> requests_;

private:
    // Current only after a flush or close of the stream, so tests read the output through
    // printed().
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};

TEST_F(PageRender, GetMarkerCarriesThePageArgumentsAndPrintsTheReply) {
    // The suffix is added to the marker's words with both its blanks: "get x y" and " 7 " make
    // "get x y 7 ", and the trailing blank is part of the request.
    page().page_args_suffix = " 7 ";
    EXPECT_EQ(expand("abc~get x y~def\n", "42"), "abc42def\n");
    // Stops the test before the first element is read from an empty list.
    ASSERT_EQ(requests_.size(), 1u);
    // The whole configuration request: the words, then NUL padding.
    std::string expected = "get x y 7 ";
    expected.resize(1024, '\0');
    EXPECT_EQ(requests_[0], expected);
}

TEST_F(PageRender, MarkersThatAskNothing) {
    struct row {
        const char* line;
        const char* printed;
    };
    // Text between two tildes is a marker and vanishes when it is unknown. In "a~b~c~d" the pair
    // around b is removed, c is kept, and the tilde before d has no partner and stays. The modelno
    // and wireless rows print the values of the default model set in SetUp.
    const row rows[] = {
        {"cost ~5 today\n", "cost ~5 today\n"},    // one '~': the line whole
        {"a~~b\n", "ab\n"},                        // empty marker
        {"a~other words~b\n", "ab\n"},             // neither get nor webscript
        {"a~getx~b~c\n", "ab~c\n"},                // "get" without its blank; an open '~' left
        {"a~b~c~d\n", "ac~d\n"},
        {"v=~webscript modelno~;\n", "v=1;\n"},
        {"~webscript model_info wireless~\n", "0\n"},
        {"~webscript netw~|~webscript~\n", "|\n"},  // a keyword's beginning, no keyword
    };
    for (const row& r : rows) EXPECT_EQ(expand(r.line), r.printed) << r.line;
}

TEST_F(PageRender, RepliesAreEscapedOnceForWhereTheyStand) {
    struct row {
        const char* line;
        const char* reply;
        const char* printed;
    };
    const row rows[] = {
        {"<input value=\"~get a~\">", "plain 1.2.3.4", "<input value=\"plain 1.2.3.4\">"},
        {"<input value=\"~get a~\">", "x\"><script>&'", "<input value=\"x&quot;&gt;&lt;script&gt;&amp;&#39;\">"},
        {"<script>var v = \"~get a~\";", "a\"b'c\\</script>", "<script>var v = \"a\\\"b\\'c\\\\\\x3c/script\\x3e\";"},
        {"<SCRIPT>x</script><b>~get a~</b>", "<i>", "<SCRIPT>x</script><b>&lt;i&gt;</b>"},
        // A handler's own entities come out once, in a field and in a script.
        {"<input value=\"~get a~\">", "say &quot;hi&quot; &amp; &#39;go&#x27; & more",
         "<input value=\"say &quot;hi&quot; &amp; &#39;go&#x27; &amp; more\">"},
        {"<script>var v = \"~get a~\";", "say &quot;hi&quot;", "<script>var v = \"say &quot;hi&quot;\";"},
        {"<input type=checkbox ~get a~>", "checked", "<input type=checkbox checked>"},
        {"<script>var v = '~get a~';", "a\x01\x1b", "<script>var v = 'a\\x01\\x1b';"},
    };
    for (const row& r : rows) {
        page().in_script = false;
        EXPECT_EQ(expand(r.line, r.reply), r.printed) << r.line;
    }
}

TEST_F(PageRender, ScriptElementsSpanLines) {
    fake_daemon manager;
    page().config_port = manager.port();
    manager.serve(1, config_reply("it's"));
    // The script opens one line before the marker. The apostrophe gets its backslash only if the
    // renderer carries the script state from line to line.
    dir_.write("p.html", "<script>\nvar v = '~get a~';\n</script>\n");
    ASSERT_EQ(render_page(dir_.path("p.html").c_str()), 0);
    manager.finish();
    EXPECT_EQ(printed(), "<script>\nvar v = 'it\\'s';\n</script>\n");
    EXPECT_FALSE(page().in_script);
}

TEST_F(PageRender, SectionsByModel) {
    const std::string page_text =
        "top\n"
        "<!-- STARTTAG display-wan1 display-wan2 -->\n"
        "one port\n"
        "<!-- ENDTAG --> tail\n"
        "<!-- STARTTAG display-wan2 -->\n"
        "two ports\n"
        "<!-- ENDTAG -->\n"
        "<!-- STARTTAG display-wifi -->\n"
        "wifi\n"
        "<!-- ENDTAG -->\n"
        "<!-- STARTTAG display-wlan -->\n"
        "own subnet\n";
    dir_.write("s.html", page_text);
    struct row {
        int wan_ports;
        int wlan;
        int subnet_flag;
        const char* printed;
    };
    const row rows[] = {
        {1, 0, 0,
         "top\n<!-- STARTTAG display-wan1 display-wan2 -->\none port\n<!-- ENDTAG --> tail\n<!-- ENDTAG -->\n"
         "<!-- ENDTAG -->\nown subnet\n"},
        {2, 0, 0, "top\n<!-- ENDTAG --> tail\n<!-- STARTTAG display-wan2 -->\ntwo ports\n<!-- ENDTAG -->\n"
                  "<!-- ENDTAG -->\nown subnet\n"},
        // The automatic model has no second WAN port either.
        {0, 0, 0,
         "top\n<!-- STARTTAG display-wan1 display-wan2 -->\none port\n<!-- ENDTAG --> tail\n<!-- ENDTAG -->\n"
         "<!-- ENDTAG -->\nown subnet\n"},
        {1, 1, 1,
         "top\n<!-- STARTTAG display-wan1 display-wan2 -->\none port\n<!-- ENDTAG --> tail\n<!-- ENDTAG -->\n"
         "<!-- STARTTAG display-wifi -->\nwifi\n<!-- ENDTAG -->\n<!-- STARTTAG display-wlan -->\nown subnet\n"},
    };
    for (const row& r : rows) {
        page().model.wan_ports = static_cast<std::uint8_t>(r.wan_ports);
        page().model.wlan = static_cast<std::uint8_t>(r.wlan);
        page().wifi_subnet_flag = static_cast<unsigned char>(r.subnet_flag);
        ASSERT_EQ(render_page(dir_.path("s.html").c_str()), 0);
        EXPECT_EQ(printed(), r.printed) << r.wan_ports << r.wlan << r.subnet_flag;
    }
}

TEST_F(PageRender, DroppedSectionAtTheEndOfTheFile) {
    page().model.wan_ports = 1;
    // When a dropped section meets the end of the file, the last line read is printed. In a.html
    // that is the start line itself; in b.html it is "last", and the start line is gone.
    dir_.write("a.html", "x\n<!-- STARTTAG display-wan2 -->\n");
    dir_.write("b.html", "x\n<!-- STARTTAG display-wan2 -->\nlast\n");
    ASSERT_EQ(render_page(dir_.path("a.html").c_str()), 0);
    EXPECT_EQ(printed(), "x\n<!-- STARTTAG display-wan2 -->\n");
    ASSERT_EQ(render_page(dir_.path("b.html").c_str()), 0);
    EXPECT_EQ(printed(), "x\nlast\n");
}

TEST_F(PageRender, PptpSectionsFollowTheRadiusSetting) {
    struct row {
        const char* file;  // nullptr: no settings file
        int radius;
        int local;
    };
    // Only the value enable selects the RADIUS section. A different value, a missing key and a
    // missing file all select the local one, so exactly one of the two is shown in each row.
    const row rows[] = {
        {"radius-server=enable\n", 1, 0},
        {"radius-server=disable\n", 0, 1},
        {"other=enable\n", 0, 1},
        {nullptr, 0, 1},
    };
    for (const row& r : rows) {
        std::string path = dir_.path("pptp_config");
        // Clears the previous row's file, so that the nullptr row really has none.
        unlink(path.c_str());
        if (r.file != nullptr) dir_.write("pptp_config", r.file);
        EXPECT_EQ(section_condition("STARTTAG pptp-radius", path), r.radius) << (r.file ? r.file : "none");
        EXPECT_EQ(section_condition("STARTTAG pptp-local", path), r.local) << (r.file ? r.file : "none");
    }
    // A start tag with no known condition counts as met.
    EXPECT_EQ(section_condition("STARTTAG nothing known", dir_.path("pptp_config")), 1);
}

TEST_F(PageRender, WifiSubnetFlagAndModelKeywords) {
    const std::string path = dir_.path("wifi_ap_config");
    page().model.wlan = 1;
    // Differs from the default model's 1, so the final 3 in the expected text must come from this
    // field.
    page().model.edition = 3;
    struct row {
        const char* file;
        const char* independant;
    };
    const row rows[] = {{"wifi-ind-subnet=enable\n", "1"}, {"wifi-ind-subnet=disable\n", "0"}, {"", "0"}};
    for (const row& r : rows) {
        dir_.write("wifi_ap_config", r.file);
        // The result is 1 even for a disabled or empty setting, so it is not the flag. The flag
        // goes into the page state, where wifi-independant reads it: enable prints 1, then 1 for
        // wireless, nothing for other and 3 for modelno, together "113".
        EXPECT_EQ(load_wifi_subnet_flag(path), 1);
        EXPECT_EQ(expand("~webscript model_info wifi-independant~~webscript model_info wireless~"
                         "~webscript model_info other~~webscript modelno~"),
                  std::string(r.independant) + "13")
            << r.file;
    }
}

TEST_F(PageRender, PageArgumentsByThePageTable) {
    struct row {
        const char* path;
        std::vector<std::string> fields;
        bool listed;
        const char* suffix;
    };
    const row rows[] = {
        {"/var/xscale/viewGrp.html", {"g"}, true, " g "},
        {"/var/xscale/viewGrp.html", {"g", "2"}, true, " g 2 "},
        {"/var/xscale/viewGrp.html", {"g", "2", "9"}, true, " g 2 "},
        {"/var/xscale/viewGrp.html", {}, true, ""},
        {"/var/xscale/statsAndLogsdhcpIPs.html", {"a", "b"}, true, ""},
        {"/var/xscale/statsAndLogsdhcpIPs.html", {"a", "b", "c"}, true, " a b c "},
        {"/var/xscale/viewAuthlist.html", {"[null]", "1"}, true, " [null] "},
        {"/var/xscale/smsInbox.html", {"3", "4"}, true, ""},
        {"/x/smsPhone.html/sendmsg", {"s", "1"}, true, " s 1 "},
        {"/var/xscale/home.html", {"1"}, false, ""},
        {"/var/xscale/smsInbox.html", {std::string(300, 'a')}, true, ""},
        // Each argument stays one word of the commands, or the page gets none.
        {"/var/xscale/smsPhone.html", {"a*^*b", "1"}, true, " a*^*b 1 "},
        {"/var/xscale/smsPhone.html", {"x y 7 set x", "1"}, true, ""},
        {"/var/xscale/smsPhone.html", {"x\nset", "1"}, true, ""},
        {"/var/xscale/smsPhone.html", {"", "1"}, true, ""},
        {"/var/xscale/smsPhone.html", {"a^|^b", "1"}, true, ""},
        {"/var/xscale/smsPhone.html", {"a]|[b", "1"}, true, ""},
        {"/var/xscale/smsPhone.html", {"a\x7f", "1"}, true, ""},
    };
    for (const row& r : rows) {
        page().page_args_suffix = "stale";
        std::vector<char*> fields;
        for (const std::string& f : r.fields) fields.push_back(const_cast<char*>(f.c_str()));
        EXPECT_EQ(fill_page_args(r.path, fields), r.listed) << r.path;
        EXPECT_EQ(page().page_args_suffix, r.listed ? r.suffix : "stale") << r.path << " " << r.fields.size();
    }
}

TEST_F(PageRender, KeywordTable) {
    struct row {
        const char* keyword;
        page_generator generator;
    };
    // The beginning of a keyword is not enough, as "netw" shows, and networklist must not be taken
    // for network. Extra characters after job_stats and lb_ldjob_stats are accepted, but not after
    // sms_stats. The function pointers are compared and no generator runs.
    const row rows[] = {
        {"network", gen_network},
        {"networklist", gen_networklist},
        {"netw", nullptr},
        {"job_stats", gen_job_stats},
        {"job_stats_today", gen_job_stats},
        {"lb_ldjob_stats2", gen_lb_ldjob_stats},
        {"sms_statsX", nullptr},
        {"ip-redirect", gen_ip_redirect},
        {"wifi-ap-client-status", gen_wifi_ap_client_status},
        {"international-dialing", gen_international_dialing},
        {"existing_ips", gen_existing_ips},
        {"modelno", gen_modelno},
        {"", nullptr},
    };
    for (const row& r : rows) EXPECT_EQ(find_generator(r.keyword), r.generator) << r.keyword;
}

TEST_F(PageRender, WebscriptWordsStopAtTen) {
    // Eleven words stand before the newline. Ten are kept, with webscript itself at index 0, so a8
    // is the last at index 9 and a9 is dropped.
    char marker[] = "webscript group a1 a2 a3 a4 a5 a6 a7 a8 a9\nrest";
    std::array<char*, webscript_word_count> words{};
    ASSERT_EQ(split_webscript(marker, words), 10);
    EXPECT_STREQ(words[1], "group");
    EXPECT_STREQ(words[9], "a8");
}

TEST_F(PageRender, MissingOrRefusedTemplates) {
    dir_.write("ok.html", "fine\n");
    scratch_dir outside;
    outside.write("secret.html", "secret\n");
    symlink(outside.path("secret.html").c_str(), dir_.path("link.html").c_str());
    dir_.write(".hidden.html", "hidden\n");
    const std::string refused[] = {
        dir_.path(".hidden.html"),
        outside.path("secret.html"),
        dir_.path("link.html"),
        dir_.path("../") + outside.path("secret.html").substr(5),
        dir_.path("missing.html"),
        dir_.path(""),
        "<b>.html",
    };
    for (const std::string& path : refused) {
        EXPECT_EQ(render_page(path.c_str()), -1) << path;
        EXPECT_EQ(printed(), "Unable to open : " + html_escape(path)) << path;
    }
    EXPECT_EQ(render_page("ok.html"), 0);
    EXPECT_EQ(printed(), "fine\n");
    EXPECT_EQ(render_page(nullptr), -1);
    EXPECT_EQ(printed(), "");
}

TEST_F(PageRender, HandedFilesOnlyFromTheWritersDirectory) {
    scratch_dir writer;
    scratch_dir other;
    writer.write("page1", "text");
    other.write("page1", "text");
    mkdir(writer.path("sub").c_str(), 0700);
    symlink(other.path("page1").c_str(), writer.path("link").c_str());
    const std::string dir = writer.path("");
    // Drops the final character of path(""), its slash, so the directory is handed over without
    // one.
    const std::string writer_dir = dir.substr(0, dir.size() - 1);
    struct row {
        std::string path;
        bool accepted;
    };
    // The accepted path is a regular file in the writer's own directory. The same name elsewhere,
    // a link leading out, a subdirectory, a path through ".." and a missing file all give a null
    // pointer.
    const row rows[] = {
        {writer.path("page1"), true},
        {other.path("page1"), false},
        {writer.path("link"), false},
        {writer.path("sub"), false},
        {writer_dir + "/../" + other.path("page1").substr(5), false},
        {writer.path("missing"), false},
    };
    for (const row& r : rows) {
        std::FILE* file = open_handed_file(r.path, writer_dir);
        EXPECT_EQ(file != nullptr, r.accepted) << r.path;
        // An accepted file comes back open, and closing it is up to the caller.
        if (file != nullptr) std::fclose(file);
    }
}

TEST_F(PageRender, RowHelpers) {
    // The row number picks the background: odd 3 gives the grey one, even 12 the white one.
    print_row_start(3);
    print_row_start(12);
    // The cell id joins row and column with nothing between them, so row 12 and column 3 give
    // td123.
    print_cell(12, 3, "v");
    EXPECT_EQ(printed(),
              "<tr bgcolor=\"#EEEEEE\">\n<tr bgcolor=\"#FFFFFF\">\n<td id='td123' class=\"normal\"> v</td>\n");
}

}  // namespace
