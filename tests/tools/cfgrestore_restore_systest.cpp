#include "tools/cfgrestore/cfgrestore.h"

#include "tests/tools/support/tools_support.h"

#include <gtest/gtest.h>

#include "common/udp_client.h"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using file_map = std::map<std::string, std::string>;

// A configuration archive: an outer tar holding config.tar.gz, which holds config/<name> and
// any other members given (paths from the archive's top).
void make_config_archive(const std::string& path, const file_map& config_files, const file_map& others = {}) {
    const std::string work = "/tmp/archive-work";
    fs::remove_all(work);
    fs::create_directories(work + "/config");
    for (const auto& [name, text] : config_files) put_file(work + "/config/" + name, text);
    std::vector<std::string> tar{"tar", "-czf", "config.tar.gz", "config"};
    for (const auto& [name, text] : others) {
        fs::create_directories(fs::path(work + "/" + name).parent_path());
        put_file(work + "/" + name, text);
        tar.push_back(name);
    }
    run_options in_work;
    in_work.cwd = work;
    ASSERT_EQ(run_command(tar, in_work), 0);
    ASSERT_EQ(run_command({"tar", "-cf", path, "config.tar.gz"}, in_work), 0);
    fs::remove_all(work);
}

// The factory files the PPPoE trace switch edits, with the trace off.
file_map pppoe_files() {
    file_map files;
    for (const char* name : {"wan1_normal_options", "wan1_demand_options", "wan2_normal_options", "wan2_demand_options"})
        files[name] = "lock\n#debug\n";
    files["wan1_pppoe_conf"] = "status=enable\ndebug=disable\n";
    files["wan2_pppoe_conf"] = "status=enable\ndebug=disable\n";
    return files;
}

file_map factory_files(const std::string& version) {
    file_map files = pppoe_files();
    files["version"] = "Firmware\nVersion :" + version + "\n";
    // Besides a plain name the index has a CRLF ending, a pattern, an empty line and a path that
    // climbs out of the configuration directory.
    files["upgradeindex"] = "keepme\r\nsms*\n\n../../etc/hostname\n";
    files["keepme"] = "factory\n";
    files["buildrun"] = "";  // the configuration manager journals only into an existing file
    files["networks"] = "LAN 192.168.1.0 255.255.255.0\n";
    return files;
}

// keepme, sms_one and sms_two are covered by the index, networks and custom_def are not, so a
// restore shows both what is carried over and what is left behind. The journal holds one request,
// whose effect can be seen in the PPPoE files.
file_map saved_files(const std::string& version) {
    return {{"version", "Version :" + version + "\n"},
            {"buildrun", "set ppptrace pppoe enable\n"},
            {"upgradeindex", "keepme\nsms*\n"},
            {"keepme", "saved\n"},
            {"sms_one", "1\n"},
            {"sms_two", "2\n"},
            {"networks", "LAN 10.0.0.0 255.0.0.0\n"},
            {"custom_def", "custom\n"}};
}

// /bin/cfgmgrd in the background, once it listens on the configuration channel.
void start_configuration_manager() {
    run_options background;
    background.background = true;
    background.discard_output = true;
    ASSERT_EQ(run_command({"/bin/cfgmgrd"}, background), 0);
    // /proc/net/udp prints ports in hexadecimal, 7D00 being 32000. Without the wait a replayed
    // request could be sent before the manager listens.
    ASSERT_TRUE(eventually([] { return file_content("/proc/net/udp").find(":7D00 ") != std::string::npos; }));
}

int run_cfgrestore(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/bin/cfgrestore"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv);
}

// fs::is_empty throws for a missing directory, so /var/upgrade has to exist.
bool upgrade_dir_empty() { return fs::is_empty("/var/upgrade"); }

TEST(CfgRestore, NewerFirmwareMigratesTheSettingsByReplayingTheJournal) {
    // 1.22 counts as newer than 1.5 because the parts compare as whole numbers, 22 against 5; read
    // as decimals the order would be reversed.
    make_config_archive("/etc/Brynox-config.tar", factory_files("1.22"));
    make_config_archive("/var/Brynox-config.tar", saved_files("1.5"));
    // The explicit length keeps the zero bytes, at the first of which a plain literal would end: 1
    // + 3 + 3 = 7 bytes. The converted file is expected to have four more zero bytes before abc,
    // 11 in all.
    put_file("/var/Outbox/smsoutbox.dat", std::string("\x03\0\0\0abc", 7));
    start_configuration_manager();

    EXPECT_EQ(run_cfgrestore({}), 0);

    // The replayed request went through the configuration manager, which journals it anew.
    EXPECT_EQ(file_content("/var/config/wan1_pppoe_conf"), "status=enable\ndebug=enable\n");
    // The one journal request switches the trace on for both WANs: debug loses its comment sign
    // here and becomes enable in the conf file.
    EXPECT_EQ(file_content("/var/config/wan2_normal_options"), "lock\ndebug\n");
    // Polled, since the manager is a separate process and may write its journal after the restore
    // has returned.
    EXPECT_TRUE(eventually([] { return file_content("/var/config/buildrun") == "set ppptrace pppoe enable\n"; }))
        << file_content("/var/config/buildrun");
    // The indexed files carry over, patterns included; everything else is the firmware's.
    EXPECT_EQ(file_content("/var/config/keepme"), "saved\n");
    EXPECT_EQ(file_content("/var/config/sms_two"), "2\n");
    EXPECT_EQ(file_content("/var/config/networks"), "LAN 192.168.1.0 255.255.255.0\n");
    EXPECT_EQ(file_content("/var/config/version"), "Firmware\nVersion :1.22\n");
    EXPECT_FALSE(fs::exists("/var/config/custom_def"));
    EXPECT_FALSE(fs::exists("/var/Brynox-config.tar"));
    EXPECT_TRUE(upgrade_dir_empty());
    // 1.5 predates the outbox record format of 1.22: the outbox is converted through flash.
    EXPECT_EQ(file_content("/var/Outbox/smsoutbox_new.dat"), std::string("\x03\0\0\0\0\0\0\0abc", 11));
    // The outbox archive is first read from the flash device and then written back to it, in this
    // order.
    EXPECT_EQ(standin_calls("flash"), (std::vector<std::string>{"-r -c -f /var/Outbox.tar.gz -d /dev/mtd6",
                                                                "-w -c -f /var/Outbox.tar.gz -d /dev/mtd6"}));
    EXPECT_EQ(standin_calls("save_config").size(), 1u);
    EXPECT_EQ(standin_calls("reboot").size(), 1u);
}

TEST(CfgRestore, AManagerThatDoesNotAnswerLeavesTheSavedConfiguration) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "a manager that never answers" : "no manager");
        fs::remove_all("/var/config");
        fs::create_directories("/var/config");
        fs::remove_all("/var/standin");
        make_config_archive("/etc/Brynox-config.tar", factory_files("1.22"));
        make_config_archive("/var/Brynox-config.tar", saved_files("1.21"));
        // A socket on the channel that reads nothing stands for a manager that hangs.
        const int channel = silent ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
        if (silent) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(config_channel_port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(bind(channel, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        }
        run_cfgrestore({});
        if (channel >= 0) close(channel);
        EXPECT_EQ(file_content("/var/config/keepme"), "saved\n");
        EXPECT_EQ(file_content("/var/config/version"), "Version :1.21\n");
        EXPECT_TRUE(standin_calls("save_config").empty());
        EXPECT_TRUE(standin_calls("reboot").empty());
    }
}

TEST(CfgRestore, BootWithoutANewerFirmwareKeepsOrReplacesTheConfiguration) {
    struct boot_case {
        const char* name;
        const char* saved_version;  // nullptr: the saved archive has no version file
        const char* firmware_version;
        int status;
        const char* keepme;  // after the restore
        std::vector<std::string> flash_calls;
        bool custom_def_kept;
        const char* version;  // after the restore
    };
    // Equal versions keep the saved settings and leave the flash alone. Firmware 1.0 under
    // settings of 2.1 brings the factory files back, rewrites the address book in flash and puts
    // custom_def aside in /var/run. A saved archive without a version ends with status 255 and the
    // factory files.
    const boot_case cases[] = {
        {"equal versions", "1.22", "1.22", 0, "saved\n", {}, false, "Firmware\nVersion :1.22\n"},
        {"older firmware", "2.1", "1.0", 0, "factory\n",
         {"-r -c -f /var/AddressBook.tar -d /dev/mtd7", "-w -c -f /var/AddressBook.tar.gz -d /dev/mtd7"}, true, "Firmware\nVersion :1.0\n"},
        {"no saved version", nullptr, "1.22", 255, "factory\n", {}, false, "Firmware\nVersion :1.22\n"},
    };
    for (const boot_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a configuration, recorded flash calls or a custom_def from the
        // case before.
        fs::remove_all("/var/config");
        fs::remove_all("/var/standin/flash.calls");
        fs::remove_all("/var/run/custom_def");
        make_config_archive("/etc/Brynox-config.tar", factory_files(c.firmware_version));
        file_map saved = saved_files(c.saved_version ? c.saved_version : "0.0");
        // Only the version file is taken out; the rest of the archive stays as in the other cases.
        if (!c.saved_version) saved.erase("version");
        make_config_archive("/var/Brynox-config.tar", saved);

        EXPECT_EQ(run_cfgrestore({}), c.status);

        EXPECT_EQ(file_content("/var/config/keepme"), c.keepme);
        EXPECT_EQ(standin_calls("flash"), c.flash_calls);
        EXPECT_EQ(file_content("/var/run/custom_def"), c.custom_def_kept ? "custom\n" : "");
        // The version file is the firmware's even where the settings are the saved ones: the saved
        // file lacks the "Firmware" line expected here.
        EXPECT_EQ(file_content("/var/config/version"), c.version);
        EXPECT_TRUE(standin_calls("reboot").empty());
    }
}

TEST(CfgRestore, UploadOfAnOlderArchiveIsMigratedAndANewerOneRefused) {
    make_config_archive("/etc/Brynox-config.tar", factory_files("1.5"));
    start_configuration_manager();

    // This sets the running configuration, against whose version 1.5 the uploads of 1.7 and 1.3
    // are measured.
    put_file("/var/config/version", "Version :1.5\n");
    put_file("/var/config/keepme", "running\n");
    put_file("/var/config/upgradeindex", "keepme\n");
    make_config_archive("/var/upgrade/Brynox-config.tar", saved_files("1.7"));
    // A refused upload also exits with 0, so the refusal shows in keepme staying "running" and in
    // the absence of flash and reboot calls; the archive is removed all the same.
    EXPECT_EQ(run_cfgrestore({"upload"}), 0);
    EXPECT_TRUE(upgrade_dir_empty());
    EXPECT_EQ(file_content("/var/config/keepme"), "running\n");
    EXPECT_TRUE(standin_calls("flash").empty());
    EXPECT_TRUE(standin_calls("reboot").empty());

    make_config_archive("/var/upgrade/Brynox-config.tar", saved_files("1.3"));
    EXPECT_EQ(run_cfgrestore({"upload"}), 0);
    EXPECT_EQ(file_content("/var/config/keepme"), "saved\n");
    EXPECT_EQ(file_content("/var/config/wan1_pppoe_conf"), "status=enable\ndebug=enable\n");
    // The refused upload made no flash call, so the single entry belongs to this one.
    EXPECT_EQ(standin_calls("flash"), (std::vector<std::string>{"-w -c -f /var/upgrade/AddressBook.tar -d /dev/mtd7"}));
    EXPECT_FALSE(standin_calls("reboot").empty());
}

TEST(CfgRestore, TheSavedArchiveRestoresOnlyTheConfigurationDirectory) {
    make_config_archive("/etc/Brynox-config.tar", factory_files("1.22"));
    make_config_archive("/var/Brynox-config.tar", saved_files("1.22"),
                        {{"xscale/index.html", "planted page\n"}, {"run/.session_file", "planted session\n"}});
    EXPECT_EQ(run_cfgrestore({}), 0);
    EXPECT_EQ(file_content("/var/config/keepme"), "saved\n");
    EXPECT_FALSE(fs::exists("/var/xscale/index.html"));
    EXPECT_FALSE(fs::exists("/var/run/.session_file"));
}

TEST(CfgRestore, ArchiveMembersOutsideTheTargetRefuseTheArchive) {
    const std::string work = "/tmp/evil";
    fs::create_directories(work + "/inner");
    put_file(work + "/inner/file", "x\n");
    // A link that leads out of the target: a member written through it would land in /tmp.
    fs::create_directory_symlink("/tmp", work + "/link");
    run_options in_work;
    in_work.cwd = work;
    struct member_case {
        const char* name;
        std::vector<std::string> tar_args;
    };
    // The transform renames inner/file to ../escaped/file, which from /tmp/target would be
    // /tmp/escaped/file. The P option keeps the leading slash that tar normally strips. The last
    // archive pairs the link with an ordinary file.
    const member_case cases[] = {
        {"dot-dot member", {"tar", "-czf", "a.tar.gz", "--transform=s,^inner,../escaped,", "inner/file"}},
        {"absolute member", {"tar", "-czPf", "a.tar.gz", "/tmp/evil/inner/file"}},
        {"link member", {"tar", "-czf", "a.tar.gz", "link", "inner/file"}},
    };
    for (const member_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run_command(c.tar_args, in_work), 0);
        fs::create_directories("/tmp/target");
        EXPECT_FALSE(extract_archive_members(work + "/a.tar.gz", "/tmp/target", true));
        // Even the ordinary inner/file must be absent: one bad member refuses the whole archive,
        // not just itself.
        EXPECT_TRUE(fs::is_empty("/tmp/target"));
        EXPECT_FALSE(fs::exists("/tmp/escaped"));
    }
}

}  // namespace
