// The HTTP proxy and URL filter through the configuration channel: /bin/cfgmgrd in a sandbox of
// its own, the redirect rules read back from the sandbox's iptables, the proxy's start script
// a recording stand-in.
#include "support/config_channel.h"
#include "support/network_daemon.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace cfgtest;
using lines = std::vector<std::string>;
using nettest::of_chain;

const std::string hosts = "/var/config/http_proxy_hosts";
const std::string proxy_config = "/var/config/tinyproxy.conf";
const std::string url_lists = "/var/config/url.conf";
const std::string url_rules = "/var/config/urlaccess.conf";

// The network handlers' daemon with the objects live too; the proxy on when asked.
std::unique_ptr<daemon_process> proxy_daemon(bool proxy_on) {
    write_file("/var/run/networks", nettest::networks);
    write_file("/var/config/process_status", proxy_on ? "HTTP_PROXY\n" : "");
    auto daemon = nettest::network_daemon();
    forget_calls();
    return daemon;
}

// The three rules of one proxied network, in the order of the chains read by proxy_rules().
lines rules_of(const std::string& source) {
    return {"-A HTTP_PROXY_REDIRECT -s " + source + " -p tcp -m tcp --dport 80 -j REDIRECT --to-ports 8888",
            "-A ALLOW_PORTS_D_INPUT -s " + source + " -p tcp -m tcp --dport 8888 -j LOGACCEPT_INPUT",
            "-A HTTP_PROXY_FORWARD -s " + source + " -p tcp -m tcp --dport 443 -j LOGACCEPT_FORWARD"};
}

lines proxy_rules() {
    lines all = of_chain("nat", "HTTP_PROXY_REDIRECT");
    for (const char* chain : {"ALLOW_PORTS_D_INPUT", "HTTP_PROXY_FORWARD"}) {
        for (const std::string& rule : of_chain("filter", chain)) all.push_back(rule);
    }
    return all;
}


TEST(HttpProxy, NetworksGetTheirRedirectRulesOnlyWhileTheProxyRuns) {
    auto daemon = proxy_daemon(false);
    EXPECT_EQ(request("set http-proxy network LAN"), "SUCCESS");
    EXPECT_EQ(read_file(hosts), "LAN\n");
    EXPECT_TRUE(proxy_rules().empty());

    EXPECT_EQ(request("set http-proxy status enable"), "SUCCESS");
    EXPECT_EQ(request("get http-proxy status"), "checked");
    EXPECT_EQ(calls("httpproxy_init"), "start\n");
    // Enabling leaves the networks' rules to the start script.
    EXPECT_TRUE(proxy_rules().empty());

    EXPECT_EQ(request("set http-proxy network srv1"), "SUCCESS");
    EXPECT_EQ(proxy_rules(), rules_of("10.0.0.1/32"));
    // A network already listed stays once in the file with one set of rules, and one del
    // takes them all.
    EXPECT_EQ(request("set http-proxy network srv1"), "SUCCESS");
    EXPECT_EQ(read_file(hosts), "LAN\nsrv1\n");
    EXPECT_EQ(proxy_rules(), rules_of("10.0.0.1/32"));
    EXPECT_EQ(request("del http-proxy network srv1"), "SUCCESS");
    EXPECT_EQ(read_file(hosts), "LAN\n");
    EXPECT_TRUE(proxy_rules().empty());
    EXPECT_EQ(request("set http-proxy network srv1"), "SUCCESS");
    EXPECT_EQ(proxy_rules(), rules_of("10.0.0.1/32"));

    // An object that is not in the live network file is listed without rules.
    EXPECT_EQ(request("set http-proxy network nosuch"), "SUCCESS");
    EXPECT_EQ(read_file(hosts), "LAN\nsrv1\nnosuch\n");
    EXPECT_EQ(proxy_rules(), rules_of("10.0.0.1/32"));
    // The network list never restarts the proxy.
    EXPECT_EQ(calls("httpproxy_init"), "start\n");

    EXPECT_EQ(request("set http-proxy status dis"), "SUCCESS");
    EXPECT_EQ(request("get http-proxy status"), "");
    EXPECT_EQ(read_file("/var/config/process_status"), "");
    EXPECT_EQ(calls("httpproxy_init"), "start\nstop\n");
    EXPECT_EQ(request("del http-proxy network LAN"), "SUCCESS");
    EXPECT_EQ(proxy_rules(), rules_of("10.0.0.1/32"));
}

TEST(HttpProxy, RefusesWrongWordsAndAMissingList) {
    auto daemon = proxy_daemon(true);
    for (const char* sent : {"set http-proxy status maybe", "set http-proxy status enable now", "get http-proxy status x",
                             "edit http-proxy network LAN", "set http-proxy network", "set http-proxy url-entry list1",
                             "set http-proxy filter rule LAN list1", "edit http-proxy filter rule LAN list1 allow LAN",
                             "move http-proxy filter rule LAN list1 allow", "set http-proxy filter default"}) {
        EXPECT_EQ(request(sent), "ERROR") << sent;
    }
    // A list that would name a file outside the configuration directory.
    for (const char* sent : {"set http-proxy url-list ../x", "set http-proxy url-list .hidden",
                             "set http-proxy url-entry a/b example.org", "del http-proxy url-list ..",
                             "set http-proxy url-list a;b", "set http-proxy url-list `touch`", "set http-proxy url-list l\xe9"}) {
        EXPECT_EQ(request(sent), "ERROR") << sent;
    }
    EXPECT_FALSE(fs::exists("/var/x"));
    fs::remove(hosts);
    EXPECT_EQ(request("set http-proxy network LAN"), "ERROR");
    EXPECT_FALSE(fs::exists(hosts));
    EXPECT_TRUE(proxy_rules().empty());
    EXPECT_EQ(calls("httpproxy_init"), "");
}

TEST(HttpProxy, DefaultActionCommentsTheDenyLineOutOrIn) {
    struct row {
        const char* action;
        const char* line;
        const char* reply;
    };
    const row rows[] = {
        {"allow", "#FilterDefaultDeny Yes", "allow"},
        {"deny", "FilterDefaultDeny Yes", "deny"},
        {"allowed", "#FilterDefaultDeny Yes", "allow"},
        {"block", "FilterDefaultDeny Yes", "deny"},
    };
    auto daemon = proxy_daemon(false);
    for (const row& r : rows) {
        write_file(proxy_config, "Port 8888\n#FilterDefaultDeny Yes\nFilter x\n  FilterDefaultDeny Yes # again\n");
        EXPECT_EQ(request(std::string("set http-proxy filter default ") + r.action), "SUCCESS") << r.action;
        EXPECT_EQ(read_file(proxy_config), std::string("Port 8888\n") + r.line + "\nFilter x\n" + r.line + "\n") << r.action;
        EXPECT_EQ(request("get http-proxy filter default"), r.reply) << r.action;
    }
    EXPECT_EQ(calls("httpproxy_init"), "");
    // The last line that holds the text decides.
    write_file(proxy_config, "FilterDefaultDeny Yes\n#FilterDefaultDeny Yes\n");
    EXPECT_EQ(request("get http-proxy filter default"), "allow");
    // Without the line there is no setting to read or change.
    write_file(proxy_config, "Port 8888\n");
    EXPECT_EQ(request("get http-proxy filter default"), "");
    EXPECT_EQ(request("set http-proxy filter default deny"), "ERROR");
    EXPECT_EQ(read_file(proxy_config), "Port 8888\n");
    fs::remove(proxy_config);
    EXPECT_EQ(request("get http-proxy filter default"), "");
}

TEST(HttpProxy, UrlListsAndTheirEntries) {
    auto daemon = proxy_daemon(true);
    EXPECT_EQ(request("set http-proxy url-list news"), "SUCCESS");
    EXPECT_EQ(request("set http-proxy url-list news"), "Error: List already exists");
    EXPECT_EQ(read_file(url_lists), "news\n");
    EXPECT_EQ(read_file("/var/config/url_news"), "");

    EXPECT_EQ(request("set http-proxy url-entry news example.org"), "SUCCESS");
    EXPECT_EQ(request("set http-proxy url-entry news example.org"), "ERROR: URL Already exists");
    EXPECT_EQ(request("set http-proxy url-entry news example.net"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/url_news"), "example.org\nexample.net\n");
    EXPECT_EQ(request("del http-proxy url-entry news example.org"), "SUCCESS");
    EXPECT_EQ(read_file("/var/config/url_news"), "example.net\n");
    EXPECT_EQ(request("set http-proxy url-entry nosuch example.org"), "ERROR");
    EXPECT_FALSE(fs::exists("/var/config/url_nosuch"));

    // Only a rule's middle word names a list; "news" inside another word does not.
    write_file(url_rules, "LAN newsfeed allow\nnews other deny\n");
    EXPECT_EQ(request("del http-proxy url-list news"), "SUCCESS");
    EXPECT_EQ(read_file(url_lists), "");
    EXPECT_FALSE(fs::exists("/var/config/url_news"));
    EXPECT_EQ(request("set http-proxy url-list other"), "SUCCESS");
    EXPECT_EQ(request("del http-proxy url-list other"), "ERROR: List used by Filter rules");
    EXPECT_TRUE(fs::exists("/var/config/url_other"));
    // Each change restarted the running proxy; the refusals did not.
    EXPECT_EQ(calls("httpproxy_init"), "restart\nrestart\nrestart\nrestart\nrestart\nrestart\n");

    fs::remove(url_lists);
    EXPECT_EQ(request("set http-proxy url-list sports"), "ERROR");
    EXPECT_FALSE(fs::exists("/var/config/url_sports"));
}

TEST(HttpProxy, FilterRulesAreAddedEditedAndDeletedWhole) {
    auto daemon = proxy_daemon(false);
    EXPECT_EQ(request("set http-proxy filter rule LAN news allow"), "SUCCESS");
    EXPECT_EQ(request("set http-proxy filter rule WLAN news allow"), "SUCCESS");
    EXPECT_EQ(request("set http-proxy filter rule LAN news allow"), "ERROR: Filter Rule Already exists");
    EXPECT_EQ(read_file(url_rules), "LAN news allow\nWLAN news allow\n");

    EXPECT_EQ(request("edit http-proxy filter rule LAN news allow WLAN news allow"), "ERROR: Filter Rule Already exists");
    EXPECT_EQ(read_file(url_rules), "LAN news allow\nWLAN news allow\n");
    // The WLAN rule holds the LAN rule's text but is another rule.
    EXPECT_EQ(request("edit http-proxy filter rule LAN news allow LAN news deny"), "SUCCESS");
    EXPECT_EQ(read_file(url_rules), "LAN news deny\nWLAN news allow\n");
    EXPECT_EQ(request("edit http-proxy filter rule srv1 news allow srv2 news deny"), "ERROR");
    EXPECT_EQ(request("del http-proxy filter rule WLAN news allow"), "SUCCESS");
    EXPECT_EQ(read_file(url_rules), "LAN news deny\n");
    EXPECT_EQ(calls("httpproxy_init"), "");
    // Rule edits are not journaled; the rule file travels with the configuration instead.
    EXPECT_EQ(journal_text(), "");
}

TEST(HttpProxy, JournalKeepsTheSwitchDefaultListsAndNetworks) {
    auto daemon = proxy_daemon(false);
    replace_journal("");
    for (const char* sent : {"set http-proxy status enable", "set http-proxy status disable", "set http-proxy network LAN",
                             "set http-proxy network srv1", "del http-proxy network LAN", "set http-proxy filter default deny",
                             "set http-proxy url-list news", "set http-proxy url-entry news example.org"}) {
        EXPECT_EQ(request(sent), "SUCCESS") << sent;
    }
    EXPECT_EQ(journal_text(), "set http-proxy status disable\n"
                              "set http-proxy network srv1\n"
                              "set http-proxy filter default deny\n"
                              "set http-proxy url-list news\n"
                              "set http-proxy url-entry news example.org\n");
}

}  // namespace
