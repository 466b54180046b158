// The web programs' own small files on a /var with no room left: a session in use stays marked,
// and pages go on running with the viewer's own request files.
#include "common/cgi_common_api/web_session.h"
#include "support/glue_run.h"
#include "tests/support/file_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using file_text::read_file;

void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// A small file system, filled up by fill().
class NoRoom : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(room.c_str(), 0755);
        ASSERT_EQ(mount("no_room", room.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    }
    void TearDown() override { umount(room.c_str()); }
    void fill() {
        int fd = open((room + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }
    const std::string room = "/tmp/no_room";
};

TEST_F(NoRoom, ASessionInUseStaysMarked) {
    const std::string activity = room + "/activity";
    touch_session(activity, 7, 1000);
    fill();
    touch_session(activity, 7, 5000);
    touch_session(activity, 8, 5000);
    EXPECT_EQ(read_file(activity), "7 5000\n8 5000\n");
}

TEST_F(NoRoom, APageRunsWithTheViewersOwnRequestFiles) {
    write_text("/tmp/sessions", "");
    session_record displaced;
    update_session_file_user("/tmp/sessions", "10.0.0.1", "admin", 0, 11, displaced);
    update_session_file_user("/tmp/sessions", "10.0.0.2", "bob", 0, 22, displaced);
    webglue::glue_paths paths;
    paths.session_file_for_page = room + "/tmp_ses_file";
    paths.user_id = room + "/user_id";
    paths.access_ip = room + "/http_access_ip";
    auto page_for = [&](const std::string& id, const std::string& address) {
        webglue::request req;
        req.path = "/var/xscale/smsInbox.html";
        req.query = id + "&1";
        req.remote_address = address;
        req.server_address = "10.0.0.254";
        req.server_port = "80";
        return run_glue("/tmp", req, paths);
    };
    EXPECT_EQ(page_for("11", "10.0.0.1"), "Content-type: text/html\r\n\r\nrendered\n");
    fill();
    EXPECT_EQ(page_for("22", "10.0.0.2"), "Content-type: text/html\r\n\r\nrendered\n");
    EXPECT_EQ(read_file(paths.session_file_for_page), "RADDR=10.0.0.2\nusername=bob\n");
    EXPECT_EQ(read_file(paths.user_id), "id=22\n");
}

}  // namespace
