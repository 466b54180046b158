// Handlers that store several keys of one settings file, through /bin/cfgmgrd in a sandbox of its
// own: with /var too full for the whole change, the reply is "ERROR" and every key keeps its old
// value; with room again the same request stores them all.
#include "support/config_channel.h"

#include "cfgmgrd/handlers/settings_change.h"
#include "common/file_replace.h"
#include "tests/support/full_tmpfs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// The temporaries left beside the file: "<file>.XXXXXX" of a rewrite, ".staged.<file>.XXXXXX"
// of a staged change.
std::vector<fs::path> temporaries_beside(const std::string& path) {
    const fs::path file(path);
    const std::string name = file.filename().string();
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string other = entry.path().filename().string();
        if (other.starts_with(name + ".") || other.starts_with(".staged." + name + ".")) found.push_back(entry.path());
    }
    return found;
}

int temporaries_of(const std::string& path) { return static_cast<int>(temporaries_beside(path).size()); }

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

// A file of a change: its settings lines before and after. Each change's last file is padded
// to one page, and of its keys every one but the last keeps its length while the last grows, so
// only the last rewrite of the change needs a second page; earlier files are small.
struct settings_file {
    const char* path;
    const char* old_lines;
    const char* new_lines;
};

struct change_case {
    const char* request;
    std::vector<settings_file> files;
};

TEST(SettingsChange, AFullVarStoresNoKeyOfTheChangeAndAnswersError) {
    daemon_process daemon;
    const change_case cases[] = {
        {"set wan-lb ping 4 20", {{"/var/config/lb_config", "ping-count=3\nping-timeout=1\n", "ping-count=4\nping-timeout=20\n"}}},
        {"set wan-lb weight 2 10",
         {{"/var/config/lb_config", "WEIGHT_WAN1=1\nWEIGHT_WAN2=1\n", "WEIGHT_WAN1=2\nWEIGHT_WAN2=10\n"}}},
        {"set wan-lb url 192.0.2.7 192.0.2.66",
         {{"/var/config/lb_config", "URL1=192.0.2.9\nURL2=192.0.2.8\n", "URL1=192.0.2.7\nURL2=192.0.2.66\n"}}},
        {"set admin smtp-server b.example 587",
         {{"/var/config/admin_email.conf", "host=a.example\nport=25\n", "host=b.example\nport=587\n"}}},
        {"set admin smtp-auth enable bobby pw22",
         {{"/var/config/admin_email.conf", "auth=enable\nusername=alice\npassword=pw\n",
           "auth=enable\nusername=bobby\npassword=pw22\n"}}},
        {"set ddns-client WAN1 general srw.example 81 usex pasx don.example 11 disable yes",
         {{"/var/config/ddns_config_wan1",
           "ddns-server=srv.example\nddns-server-port=80\nddns-username=user\nddns-password=pass\n"
           "ddns-domain=dom.example\nddns-update-interval=10\nddns-wildcard=disable\nddns-custom=no\n",
           "ddns-server=srw.example\nddns-server-port=81\nddns-username=usex\nddns-password=pasx\n"
           "ddns-domain=don.example\nddns-update-interval=11\nddns-wildcard=disable\nddns-custom=yes\n"}}},
        {"set ddns-client WAN1 checkip disable chl.example 8245",
         {{"/var/config/ddns_config_wan1", "checkip-status=disable\ncheckip-server=chk.example\ncheckip-port=80\n",
           "checkip-status=disable\ncheckip-server=chl.example\ncheckip-port=8245\n"}}},
        {"set pppdbk pppcheck enable 30 100",
         {{"/var/config/modem_conf", "pppcheck=disable\nping-interval=20\nping-count=5\n",
           "pppcheck=enable\nping-interval=30\nping-count=100\n"}}},
        {"set sms-settings ascii status disable",
         {{"/var/config/api.conf", "extendedAscii-status=enable\n", "extendedAscii-status=disable\n"},
          {"/var/config/mdm_initstrings", "initstringx=AT+CSMP=1,167,0,4\ninitstringy=AT+CSCS=\"GSM\"\n",
           "initstringx=AT+CSMP=1,167,0,0\ninitstringy=AT+CSCS=\"PCCP437\"\n"}}},
        {"set nameserver zone WAN1 192.0.2.3 192.0.2.44",
         {{"/var/config/resolv.static", "wan1primary=192.0.2.1\nwan1secondary=192.0.2.2\n",
           "wan1primary=192.0.2.3\nwan1secondary=192.0.2.44\n"}}},
        {"set nameserver zone LAN 192.0.2.3 192.0.2.44",
         {{"/var/config/resolv.conf", "nameserver 192.0.2.1\nnameserver 192.0.2.2",
           "nameserver 192.0.2.3\nnameserver 192.0.2.44"},
          {"/var/config/resolv.static", "lanprimary=192.0.2.1\nlansecondary=192.0.2.2\n",
           "lanprimary=192.0.2.3\nlansecondary=192.0.2.44\n"}}},
        {"set default_ip default_ip 192.168.9.2 255.255.255.0",
         {{"/var/config/custom_def", "default_ip=192.168.9.1\nmask=255.255.0.0\n",
           "default_ip=192.168.9.2\nmask=255.255.255.0\n"}}},
        {"set pppdbk demand enable 30000",
         {{"/var/config/modem_conf", "dial-on-demand=disable\nidle-timeout=30\n",
           "dial-on-demand=enable\nidle-timeout=30000\n"},
          {"/var/config/options-pppdbk", "#demand\nidle 30\n", "demand\nidle 30000\n"}}},
        {"set pppdbk peer-wins enable",
         {{"/var/config/modem_conf", "usepeerwins=disable\n", "usepeerwins=enable\n"},
          {"/var/config/options-pppdbk", "lock\n", "lock\nusepeerwins\n"}}},
    };
    for (const change_case& c : cases) {
        for (const settings_file& f : c.files)
            write_file(f.path, &f == &c.files.back() ? one_page_of(f.old_lines) : f.old_lines);
        // The journal line of the last change is written before /var fills up.
        request("get nosuch");
        {
            var_with_one_free_page var;
            ASSERT_TRUE(var.ready()) << c.request;
            EXPECT_EQ(request(c.request), "ERROR") << c.request;
            for (const settings_file& f : c.files) {
                EXPECT_EQ(settings_lines(f.path), f.old_lines) << c.request;
                EXPECT_EQ(temporaries_of(f.path), 0) << c.request;
            }
        }
        EXPECT_EQ(request(c.request), "SUCCESS") << c.request;
        for (const settings_file& f : c.files) EXPECT_EQ(settings_lines(f.path), f.new_lines) << c.request;
    }
}

// A client switch whose process-list line cannot change (the list is missing) answers "ERROR"
// and leaves the switch as it was.
TEST(SettingsChange, AClientSwitchWithoutItsProcessLineStaysAsItWas) {
    daemon_process daemon;
    struct switch_case {
        const char* request;
        const char* path;
        const char* old_lines;
    };
    const switch_case cases[] = {
        {"set ddns-client WAN1 ddns-status enable", "/var/config/ddns_config_wan1", "ddns-status=disable\n"},
        {"set ddns-client WAN1 ddns-status disable", "/var/config/ddns_config_wan1", "ddns-status=enable\n"},
        {"set dhcpclient_status WAN1 enable", "/var/config/dhcpcd_conf", "WAN1=disable\nWAN2=disable\n"},
        {"set dhcpclient_status WAN1 disable", "/var/config/dhcpcd_conf", "WAN1=enable\nWAN2=disable\n"},
        {"set pppoe_status WAN1 enable", "/var/config/wan1_pppoe_conf", "pppoe_status=disable\n"},
        {"set pppoe_status WAN1 disable", "/var/config/wan1_pppoe_conf", "pppoe_status=enable\n"},
    };
    fs::remove("/var/config/process_status");
    for (const switch_case& c : cases) {
        write_file(c.path, c.old_lines);
        EXPECT_EQ(request(c.request), "ERROR") << c.request;
        EXPECT_EQ(read_file(c.path), c.old_lines) << c.request;
    }
}

// A file that another program rewrote (or created) while a change was staged keeps that
// program's content: the change stores nothing, leaves no copy and reports the failure.
TEST(SettingsChange, AFileRewrittenMeanwhileIsNotOverwritten) {
    struct race_case {
        const char* before;  // nullptr: missing
        const char* meanwhile;
    };
    const std::string api = "/var/config/api.conf";
    const std::string strings = "/var/config/mdm_initstrings";
    const race_case cases[] = {
        {"extendedAscii-status=enable\n", "extendedAscii-status=enable\nlast-done=7\n"},
        {nullptr, "last-done=7\n"},
    };
    for (const race_case& c : cases) {
        fs::remove(api);
        if (c.before != nullptr) write_file(api, c.before);
        write_file(strings, "initstringx=AT+CSMP=1,167,0,4\n");
        {
            settings_change change;
            ASSERT_TRUE(change.set(api, "extendedAscii-status", "disable"));
            ASSERT_TRUE(change.set(strings, "initstringx", "AT+CSMP=1,167,0,0"));
            ASSERT_TRUE(replace_file_contents(api, c.meanwhile));
            EXPECT_FALSE(change.commit()) << c.meanwhile;
        }
        EXPECT_EQ(read_file(api), c.meanwhile);
        EXPECT_EQ(read_file(strings), "initstringx=AT+CSMP=1,167,0,4\n");
        EXPECT_EQ(temporaries_of(api) + temporaries_of(strings), 0);
    }
}

// A configuration manager killed in the middle of a change leaves its copies (a secret file's
// with its 0600 mode) and the files as they were; the next start removes the copies, in
// /var/config and /var/run alike, before any configuration save could carry them.
TEST(SettingsChange, CopiesOfAChangeCutShortByAKillGoAtTheNextStart) {
    const std::string secrets = "/var/config/modem_conf";
    const std::string networks = "/var/run/networks";
    write_file(secrets, "password=old\n");
    chmod(secrets.c_str(), 0600);
    write_file(networks, "LAN 192.168.1.0 255.255.255.0\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        settings_change change;
        change.set(secrets, "password", "new");
        change.set(networks, "LAN", "x");
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<fs::path> left = temporaries_beside(secrets);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(fs::status(left.front()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(temporaries_of(networks), 1);
    write_file("/var/config/.staged", "not a copy");

    daemon_process daemon;
    request("get nosuch");
    EXPECT_EQ(temporaries_of(secrets), 0);
    EXPECT_EQ(temporaries_of(networks), 0);
    EXPECT_EQ(read_file(secrets), "password=old\n");
    EXPECT_EQ(read_file(networks), "LAN 192.168.1.0 255.255.255.0\n");
    EXPECT_TRUE(fs::exists("/var/config/.staged"));

    // A second configuration manager, which cannot take the channel, leaves the copies of the
    // running one's changes alone.
    const std::string in_flight = "/var/config/.staged.modem_conf.AbC123";
    write_file(in_flight, "password=next\n");
    daemon_process second;
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_TRUE(fs::exists(in_flight));
}

}  // namespace
