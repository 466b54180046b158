// Handlers that store several keys of one settings file, through /bin/cfgmgrd in a sandbox of its
// own: with /var too full for the whole change, the reply is "ERROR" and every key keeps its old
// value; with room again the same request stores them all.
#include "support/config_channel.h"

#include "tests/support/full_tmpfs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using namespace cfgtest;

constexpr std::size_t page = 4096;

// The settings lines behind a padding line, so that the file fills one page exactly: a rewrite
// that keeps its length fits in one page, one that makes it longer needs a second.
std::string one_page_of(const std::string& lines) {
    const std::string head = "pad=";
    return head + std::string(page - head.size() - 1 - lines.size(), 'x') + "\n" + lines;
}

// The file without its padding line, which stays as it is.
std::string settings_lines(const std::string& path) {
    const std::string text = read_file(path);
    const std::size_t end = text.find('\n');
    return end == std::string::npos || !text.starts_with("pad=x") ? text : text.substr(end + 1);
}

// The sandbox's /var full but for one page: a one-page settings file can be rewritten once (its
// old page comes free after the rename), but neither a second file beside it nor a rewrite
// longer than a page finds room.
class var_with_one_free_page {
public:
    var_with_one_free_page() {
        if (!spare_made_ || !var_.shrunk()) return;
        var_.fill();
        ready_ = unlink(spare_path) == 0;
    }
    bool ready() const { return ready_; }

private:
    static constexpr const char* spare_path = "/var/.spare-page";
    static bool make_spare() {
        int fd = open(spare_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        bool ok = fallocate(fd, 0, 0, page) == 0;
        close(fd);
        return ok;
    }

    bool spare_made_ = make_spare();
    full_tmpfs var_{"/var"};
    bool ready_ = false;
};

struct two_key_case {
    const char* path;
    const char* old_lines;
    const char* request;
    const char* new_lines;  // every key but the last keeps its length; the last one grows
};

TEST(SettingsChange, AFullVarStoresNoKeyOfTheChangeAndAnswersError) {
    daemon_process daemon;
    const two_key_case cases[] = {
        {"/var/config/lb_config", "ping-count=3\nping-timeout=1\n", "set wan-lb ping 4 20",
         "ping-count=4\nping-timeout=20\n"},
        {"/var/config/lb_config", "WEIGHT_WAN1=1\nWEIGHT_WAN2=1\n", "set wan-lb weight 2 10",
         "WEIGHT_WAN1=2\nWEIGHT_WAN2=10\n"},
        {"/var/config/lb_config", "URL1=192.0.2.9\nURL2=192.0.2.8\n", "set wan-lb url 192.0.2.7 192.0.2.66",
         "URL1=192.0.2.7\nURL2=192.0.2.66\n"},
        {"/var/config/admin_email.conf", "host=a.example\nport=25\n", "set admin smtp-server b.example 587",
         "host=b.example\nport=587\n"},
        {"/var/config/admin_email.conf", "auth=enable\nusername=alice\npassword=pw\n",
         "set admin smtp-auth enable bobby pw22", "auth=enable\nusername=bobby\npassword=pw22\n"},
    };
    for (const two_key_case& c : cases) {
        write_file(c.path, one_page_of(c.old_lines));
        // The journal line of the last change is written before /var fills up.
        request("get nosuch");
        {
            var_with_one_free_page var;
            ASSERT_TRUE(var.ready()) << c.request;
            EXPECT_EQ(request(c.request), "ERROR") << c.request;
            EXPECT_EQ(settings_lines(c.path), c.old_lines) << c.request;
        }
        EXPECT_EQ(request(c.request), "SUCCESS") << c.request;
        EXPECT_EQ(settings_lines(c.path), c.new_lines) << c.request;
    }
}

}  // namespace
