// The web server's glue: the session id and page arguments of a query, the same-site check of
// posts, and idle sessions ending.
#include "common/cgi_common_api/web_session.h"
#include "platform/webserver/webglue.h"
#include "support/glue_run.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using webglue::page_fields;

TEST(WebGlue, QueryIdsAndPageFields) {
    struct row {
        std::string query;
        std::optional<std::int32_t> session;
        std::vector<std::string> fields;
    };
    const row rows[] = {
        {"", 7, {}},
        {"7", 7, {}},
        {"7?7", 7, {}},  // the form program's answers repeat the id
        {"7&[null]&1?7", 7, {"[null]", "1"}},
        {"7&%5Bnull%5D&1", 7, {"[null]", "1"}},
        {"10.0.0.0&255.255.255.0", std::nullopt, {"10.0.0.0", "255.255.255.0"}},
        {"8&x", 7, {"8", "x"}},  // another id is a field like any other
        {"7&&", 7, {"", ""}},
        {"7&a%26b&c+d", 7, {"a&b", "c+d"}},  // decoded after the split; '+' stays
        {"7&a%00b&%4&%zz", 7, {"a%00b", "%4", "%zz"}},
        {"7&x?y", 7, {"x?y"}},
    };
    for (const row& r : rows) EXPECT_EQ(page_fields(r.query, r.session), r.fields) << r.query;

    struct id_row {
        std::string query;
        std::optional<std::int32_t> first;
        std::optional<std::int32_t> trailing;
    };
    const id_row ids[] = {
        {"7", 7, std::nullopt},
        {"7?7", 7, 7},
        {"0&1?3001", std::nullopt, 3001},
        {"[null]&1", std::nullopt, std::nullopt},
        {"7&x", 7, std::nullopt},
        {"99999999999", std::nullopt, std::nullopt},
        {"-7", std::nullopt, std::nullopt},
    };
    for (const id_row& r : ids) {
        webglue::query_ids got = webglue::ids_of_query(r.query);
        EXPECT_EQ(got.first, r.first) << r.query;
        EXPECT_EQ(got.trailing, r.trailing) << r.query;
    }
}

TEST(WebGlue, PostsMustComeFromThisServersPages) {
    struct row {
        const char* origin;
        const char* referer;
        const char* host;
        bool accepted;
    };
    const row rows[] = {
        {nullptr, nullptr, "127.0.0.1", true},
        {"http://127.0.0.1", nullptr, "127.0.0.1", true},
        {"http://127.0.0.1:8080", nullptr, "127.0.0.1:8080", true},
        {"HTTP://Unit.Example", nullptr, "unit.example", true},
        {nullptr, "http://127.0.0.1/sntp.html?7", "127.0.0.1", true},
        {"http://evil.example", nullptr, "127.0.0.1", false},
        {"http://127.0.0.1:8081", nullptr, "127.0.0.1:8080", false},
        {"http://127.0.0.1.evil.example", nullptr, "127.0.0.1", false},
        {"null", nullptr, "127.0.0.1", false},
        {nullptr, "http://evil.example/x", "127.0.0.1", false},
        {"http://evil.example", "http://127.0.0.1/", "127.0.0.1", false},  // Origin counts first
        {nullptr, "about:blank", "127.0.0.1", false},
        {"http://127.0.0.1", nullptr, nullptr, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(webglue::same_site_post(r.origin, r.referer, r.host), r.accepted)
            << (r.origin ? r.origin : "-") << " " << (r.referer ? r.referer : "-");
}

TEST(WebGlue, IdleSessionsEndAndUsedOnesStay) {
    scratch_dir dir;
    std::string sessions = dir.path("sessions");
    std::string activity = dir.path("activity");
    dir.write("sessions", "");
    session_record displaced;
    update_session_file_user(sessions, "10.0.0.1", "admin", 0, 11, displaced);
    update_session_file_user(sessions, "10.0.0.2", "bob", 0, 22, displaced);
    // First seen at 1000 ms; the time-out is 500 ms.
    expire_idle_sessions(sessions, activity, 1000, 500);
    EXPECT_EQ(read_sessions(sessions).size(), 2u);
    touch_session(activity, 22, 1400);
    expire_idle_sessions(sessions, activity, 1500, 500);
    EXPECT_EQ(read_sessions(sessions).size(), 2u);  // exactly at the time-out: kept
    expire_idle_sessions(sessions, activity, 1600, 500);
    std::vector<session_record> left = read_sessions(sessions);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, 22);
    expire_idle_sessions(sessions, activity, 2000, 500);
    EXPECT_TRUE(read_sessions(sessions).empty());
}

TEST(WebGlue, APageRunsOnlyWithItsOwnRequestFiles) {
    scratch_dir dir;
    dir.write("sessions", "");
    session_record displaced;
    update_session_file_user(dir.path("sessions"), "10.0.0.2", "bob", 0, 22, displaced);
    webglue::request req;
    req.path = "/var/xscale/smsInbox.html";
    req.query = "22&1";
    req.remote_address = "10.0.0.2";
    req.server_address = "10.0.0.1";
    req.server_port = "80";
    webglue::glue_paths paths;
    paths.session_file_for_page = dir.path("tmp_ses_file");
    paths.user_id = dir.path("user_id");
    paths.access_ip = dir.path("http_access_ip");
    EXPECT_EQ(run_glue(dir.root().string(), req, paths), "Content-type: text/html\r\n\r\nrendered\n");
    EXPECT_EQ(scratch_dir::read(paths.session_file_for_page), "RADDR=10.0.0.2\nusername=bob\n");
    EXPECT_EQ(scratch_dir::read(paths.user_id), "id=22\n");
    EXPECT_EQ(scratch_dir::read(paths.access_ip), "10.0.0.1:80\n");

    // A file that cannot be written (a full /var): the page does not run, and no file of an
    // earlier request (perhaps the administrator's) stays behind.
    dir.write("tmp_ses_file", "RADDR=10.0.0.1\nusername=admin\n");
    dir.write("not_a_dir", "");
    paths.user_id = dir.path("not_a_dir/user_id");
    EXPECT_EQ(run_glue(dir.root().string(), req, paths), "Status: 503\r\nContent-type: text/html\r\n\r\n");
    EXPECT_FALSE(std::filesystem::exists(paths.session_file_for_page));
    EXPECT_FALSE(std::filesystem::exists(paths.access_ip));
}

TEST(WebGlue, SessionTimeoutIsTheSettingInMinutes) {
    scratch_dir dir;
    struct row {
        const char* text;
        double minutes;
    };
    const row rows[] = {{"5", 5}, {"5\n", 5}, {"1440", 1440}, {"0", 30}, {"1441", 30}, {"x", 30}, {"", 30}, {"-3", 30}};
    for (const row& r : rows) {
        dir.write("timeout", r.text);
        EXPECT_EQ(session_timeout_ms(dir.path("timeout")), static_cast<long long>(r.minutes * 60000)) << r.text;
    }
    EXPECT_EQ(session_timeout_ms(dir.path("missing")), 30 * 60000);
}

}  // namespace
