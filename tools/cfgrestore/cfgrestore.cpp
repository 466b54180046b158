#include "tools/cfgrestore/cfgrestore.h"

#include "common/config_file.h"
#include "common/fd_guard.h"
#include "common/file_replace.h"
#include "common/ipv4.h"
#include "common/model.h"
#include "common/runner.h"
#include "common/time_scale.h"
#include "common/udp_client.h"
#include "tools/lib/three_column_rows.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* factory_archive = "/etc/Brynox-config.tar";
constexpr const char* upgrade_dir = "/var/upgrade";
// The longest wait for one reply of the journal replay.
constexpr double replay_reply_wait_seconds = 90;
constexpr const char* old_outbox = "/var/Outbox/smsoutbox.dat";
constexpr const char* converted_outbox = "/var/Outbox/smsoutbox_new.dat";

run_options quiet() {
    run_options options;
    options.discard_output = true;
    return options;
}

// The exit status is dropped, so a failed copy or flash command does not stop the caller.
void run_quiet(const std::vector<std::string>& argv) { run_command(argv, quiet()); }

// Direction "-r" reads the device into the file and "-w" writes the file to the device.
void flash(const char* direction, const std::string& file, const char* device) {
    run_quiet({"flash", direction, "-c", "-f", file, "-d", device});
}

// A member or index name that stays inside its directory.
bool contained_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    std::size_t start = 0;
    // The bound includes the size itself, so the part behind the last slash is looked at too.
    // Whole parts are compared: "a/../b" and "a/.." are refused, "a..b" is accepted.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// The lines tar prints for the archive with the listing option, or nothing when it fails.
std::optional<std::vector<std::string>> archive_listing(const std::string& archive, const char* option) {
    std::string list_path;
    int fd = make_temporary_beside("/var/tmp/cfgrestore-list", list_path);
    if (fd < 0) return std::nullopt;
    close(fd);
    run_options options;
    options.stdout_path = list_path;
    int status = run_command({"tar", option, archive}, options);
    std::optional<std::string> text = read_file_contents(list_path);
    // Removed before the checks, so a failing tar leaves no list behind either.
    unlink(list_path.c_str());
    if (status != 0 || !text) return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The member names of an archive whose members are all regular files or directories.
std::optional<std::vector<std::string>> archive_members(const std::string& archive, bool gz) {
    if (access(archive.c_str(), R_OK) != 0) return std::nullopt;
    std::optional<std::vector<std::string>> names = archive_listing(archive, gz ? "-tzf" : "-tf");
    // The first character of each long line is the member's type. Equal line counts tie the two
    // listings together; a single line that starts with neither "-" nor "d" refuses the whole
    // archive.
    std::optional<std::vector<std::string>> long_form = archive_listing(archive, gz ? "-tvzf" : "-tvf");
    if (!names || !long_form || names->size() != long_form->size()) return std::nullopt;
    // A link member could point an extracted file outside the directory.
    for (const std::string& line : *long_form)
        if (line.empty() || (line[0] != '-' && line[0] != 'd')) return std::nullopt;
    return names;
}

void clear_directory(const std::string& directory) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec)) {
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

void copy_file_over(const std::string& from, const std::string& to) { run_quiet({"cp", "-f", from, to}); }

// A member name within the top directory root ("root/...", "./root/..." or the directory).
bool inside_root(std::string_view member, std::string_view root) {
    if (member.starts_with("./")) member.remove_prefix(2);
    return member.starts_with(root) && (member.size() == root.size() || member[root.size()] == '/');
}

// Unpacks the inner archive of the outer one (taken out into the directory) and removes it:
// the named members, or else every member inside the directory the inner archive is named
// after ("config" of config.tar.gz), so a saved archive cannot place other files under /var.
void unpack_inner(const std::string& outer, const std::string& directory, const std::string& inner,
                  const std::vector<std::string>& members = {}) {
    if (!extract_archive_members(outer, directory, false, {inner})) return;
    const std::string path = directory + "/" + inner;
    const std::string root = inner.substr(0, inner.find('.'));
    extract_archive_members(path, directory, true, members, members.empty() ? std::string_view(root) : std::string_view());
    unlink(path.c_str());
}

void factory_restore() {
    std::error_code ec;
    // Removed first, so files that the factory archive does not contain do not survive the
    // restore.
    fs::remove_all("/var/config", ec);
    for (const char* inner : {"config.tar.gz", "pptpd.tar.gz", "dhcpd.tar.gz"}) unpack_inner(factory_archive, "/var", inner);
}

// The parts are compared as numbers, so 1.10 is newer than 1.9. Equal versions give false both
// ways round, which is how cfgrestore_boot recognises them.
bool newer(const config_version& a, const config_version& b) {
    return a.major > b.major || (a.major == b.major && a.minor > b.minor);
}

bool is_one_zero(const config_version& v) { return v.major == 1 && v.minor == 0; }

}  // namespace

std::optional<config_version> read_config_version(const std::string& path) {
    std::ifstream in(path);
    constexpr std::string_view tag = "Version :";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, tag.size(), tag) != 0) continue;
        config_version v;
        // The first tagged line decides, and a malformed one gives no version even if another
        // follows. "Version : 1.20" gives major 1 and minor 20, as %d skips the blank.
        if (std::sscanf(line.c_str() + tag.size(), "%d.%d", &v.major, &v.minor) != 2) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

bool extract_archive_members(const std::string& archive, const std::string& directory, bool gz,
                             const std::vector<std::string>& members, std::string_view root) {
    std::optional<std::vector<std::string>> listed = archive_members(archive, gz);
    if (!listed) return false;
    for (const std::string& member : *listed)
        if (!contained_name(member)) return false;
    std::vector<std::string> argv{"tar", gz ? "-xzf" : "-xf", archive, "-C", directory, "--no-same-owner"};
    if (!root.empty()) {
        const std::size_t named = argv.size();
        for (const std::string& member : *listed)
            if (inside_root(member, root)) argv.push_back(member);
        if (argv.size() == named) return true;
    } else if (!members.empty()) {
        std::size_t named = argv.size();
        for (const std::string& wanted : members)
            for (const std::string& member : *listed)
                if (member == wanted || member == "./" + wanted) argv.push_back(member);
        if (argv.size() == named) return true;
    }
    return run_command(argv, quiet()) == 0;
}

// Both directories must end in a slash, since names are simply appended to them. A missing index
// gives -1; names that are absent or leave the directory are skipped.
int copy_indexed_files(const std::string& from, const std::string& to) {
    std::ifstream index(from + "upgradeindex");
    if (!index) return -1;
    for (std::string name; std::getline(index, name);) {
        if (name.size() > 99) name.resize(99);
        std::erase(name, '\r');
        std::erase(name, '\n');
        if (name.empty() || !contained_name(name)) continue;
        if (name.find('*') != std::string::npos) {
            // The pattern is matched here, so no name of the index reaches a shell.
            glob_t matches{};
            if (glob((from + name).c_str(), 0, nullptr, &matches) == 0) {
                std::vector<std::string> argv{"cp"};
                for (std::size_t i = 0; i < matches.gl_pathc; ++i) argv.emplace_back(matches.gl_pathv[i]);
                argv.push_back(to);
                run_command(argv, quiet());
            }
            globfree(&matches);
        } else if (access((from + name).c_str(), F_OK) == 0) {
            run_quiet({"cp", from + name, to + name});
        }
    }
    return 0;
}

void convert_outbox_records() {
    std::optional<std::string> old_records = read_file_contents(old_outbox);
    if (!old_records) return;
    std::string converted;
    std::size_t at = 0;
    // A record is a 4-byte length and that many bytes. The new form puts four zero bytes between
    // them and leaves the length as it was, so a record of length 10 grows from 14 to 18 bytes.
    while (at + 4 <= old_records->size()) {
        std::int32_t length;
        std::memcpy(&length, old_records->data() + at, 4);
        // The sign is tested before the cast, which would turn a negative length into a huge one,
        // and the loop condition keeps the subtraction from wrapping. A bad or cut record ends the
        // conversion, and the records before it are kept.
        if (length <= 0 || std::size_t(length) > old_records->size() - at - 4) break;
        const std::int32_t zero = 0;
        converted.append(old_records->data() + at, 4);
        converted.append(reinterpret_cast<const char*>(&zero), 4);
        converted.append(old_records->data() + at + 4, std::size_t(length));
        at += 4 + std::size_t(length);
    }
    if (!replace_file_contents(converted_outbox, converted)) return;
    // The old file goes only after the new one has been written, so a failed write loses no
    // messages.
    unlink(old_outbox);
}

int migrate_config(int mode) {
    if (mode == restore_boot_mode) {
        run_quiet({"cp", "/var/config/buildrun", "/var/upgrade/config/buildrun"});
        copy_indexed_files("/var/config/", "/var/upgrade/config/");
    } else if (mode == restore_upload_mode) {
        run_quiet({"cp", "/var/config/upgradeindex", "/var/upgrade/config/upgradeindex"});
    } else {
        return -1;
    }
    // The configuration manager must answer before the saved configuration goes, and each
    // request gets a bounded wait (longer than any handler's own pause): a silent manager ends
    // the replay instead of the boot.
    int socket = udp_client_open(config_channel_port);
    if (socket < 0) return -1;
    fd_guard socket_guard(socket);
    if (!udp_client_set_timeout(socket, scaled_seconds(replay_reply_wait_seconds)) ||
        !udp_client_exchange("get nosuch", socket))
        return -1;

    std::error_code ec;
    fs::remove_all("/var/config", ec);
    unpack_inner(factory_archive, "/var", "config.tar.gz");
    copy_file_over("/var/upgrade/config/networks", "/var/config/networks");

    std::ifstream journal("/var/upgrade/config/buildrun");
    if (!journal) return -1;
    // Each journal line is one request; the replies are not examined, and no request text is
    // logged, since settings may hold secrets.
    std::string line;
    while (std::getline(journal, line)) {
        if (!journal.eof()) line += '\n';
        for (std::size_t at = 0; at < line.size(); at += config_request_size - 1)
            if (!udp_client_exchange(std::string_view(line).substr(at, config_request_size - 1), socket)) return -1;
    }

    copy_indexed_files("/var/upgrade/config/", "/var/config/");
    fs::remove_all("/var/upgrade/config", ec);
    run_quiet({"/sbin/save_config"});
    run_quiet({"/sbin/reboot"});
    return 0;
}

int cfgrestore_boot() {
    for (const char* inner : {"config.tar.gz", "dhcpd.tar.gz", "pptpd.tar.gz"}) unpack_inner("/var/Brynox-config.tar", "/var", inner);
    unlink("/var/Brynox-config.tar");
    // Just the version and the index are unpacked, enough to compare the firmware's version with
    // the stored one. This also creates /var/upgrade/config, into which migrate_config copies.
    unpack_inner(factory_archive, upgrade_dir, "config.tar.gz", {"config/version", "config/upgradeindex"});

    if (access("/var/config/version", F_OK) != 0) {
        factory_restore();
        return -1;
    }
    std::optional<config_version> current = read_config_version("/var/config/version");
    std::optional<config_version> firmware = read_config_version("/var/upgrade/config/version");
    if (!current || !firmware) return -1;

    // A stored 1.12 under firmware 1.20 qualifies, a stored 1.20 does not. If the condition holds
    // again at a later boot, the old outbox file is gone and convert_outbox_records returns at
    // once.
    if (current->major <= 1 && current->minor < 20 && firmware->major > 0 && firmware->minor > 10) {
        flash("-r", "/var/Outbox.tar.gz", "/dev/mtd6");
        extract_archive_members("/var/Outbox.tar.gz", "/var", true);
        convert_outbox_records();
        run_options in_var = quiet();
        // Run inside /var so that the archive holds names relative to it, as the extraction above
        // expects.
        in_var.cwd = "/var";
        run_command({"tar", "-zcf", "Outbox.tar.gz", "Outbox/"}, in_var);
        flash("-w", "/var/Outbox.tar.gz", "/dev/mtd6");
        unlink("/var/Outbox.tar.gz");
    }

    if (newer(*firmware, *current)) {
        // Version 1.0 keeps the address book gzip-compressed in flash and the other versions keep
        // it as a plain tar. It is unpacked when leaving 1.0 and compressed again when going back
        // to it.
        if (is_one_zero(*current)) {
            flash("-r", "/var/AddressBook.tar.gz", "/dev/mtd7");
            run_quiet({"gunzip", "-f", "/var/AddressBook.tar.gz"});
            flash("-w", "/var/AddressBook.tar", "/dev/mtd7");
        }
        migrate_config(restore_boot_mode);
        clear_directory(upgrade_dir);
    } else if (!newer(*current, *firmware)) {
        copy_file_over("/var/upgrade/config/version", "/var/config/version");
    } else {
        if (is_one_zero(*firmware)) {
            flash("-r", "/var/AddressBook.tar", "/dev/mtd7");
            run_quiet({"gzip", "-f", "/var/AddressBook.tar"});
            flash("-w", "/var/AddressBook.tar.gz", "/dev/mtd7");
        }
        // Copied out first, because factory_restore removes /var/config and the file with it.
        copy_file_over("/var/config/custom_def", "/var/run/custom_def");
        factory_restore();
        clear_directory(upgrade_dir);
    }
    return 0;
}

int cfgrestore_upload() {
    unpack_inner("/var/upgrade/Brynox-config.tar", upgrade_dir, "config.tar.gz");
    unlink("/var/upgrade/Brynox-config.tar");
    std::optional<config_version> current = read_config_version("/var/config/version");
    std::optional<config_version> uploaded = read_config_version("/var/upgrade/config/version");
    if (!current || !uploaded) return -1;
    // An upload newer than the current configuration is thrown away and still reported as 0; an
    // equal or older one goes on. With 1.12 stored, 1.20 is dropped and 1.10 is applied.
    if (newer(*uploaded, *current)) {
        clear_directory(upgrade_dir);
        return 0;
    }
    flash("-w", "/var/upgrade/AddressBook.tar", "/dev/mtd7");
    migrate_config(restore_upload_mode);
    // migrate_config reboots by itself when it gets to its end; this call covers its early
    // returns, whose result is not looked at.
    run_quiet({"/sbin/reboot"});
    return 0;
}

std::string cfgrestore_detect_model(const std::string& pci_path) {
    char bootloader[64];
    get_bootloader_model(bootloader);

    // An unreadable list counts as empty, which leads to the one-port model without wireless,
    // 472-N1-GK-JZ.
    const std::string pci = read_file_contents(pci_path).value_or("");
    model_record flags{};
    std::string number;
    if (pci.find("Ethernet controller:") != std::string::npos) {
        number = "476-N2-JZ";
        flags.edition = 2;
        flags.wan_ports = 2;
        flags.variant = 0;
    } else {
        number = "472-N1-GK";
        flags.edition = 1;
        flags.wan_ports = 1;
        flags.variant = 2;
    }
    flags.wlan = pci.find("1814:0302") != std::string::npos ? 1 : 0;
    number += flags.wlan ? "-JV" : "-JZ";

    // The table ends at a row whose number is shorter than two characters. The search does not
    // stop at a match, so the last matching row wins; without one, the number put together above
    // stays.
    for (const model_record* row = model_table; std::strlen(row->model_number) >= 2; ++row)
        if (row->edition == flags.edition && row->wan_ports == flags.wan_ports && row->variant == flags.variant &&
            row->wlan == flags.wlan)
            number = row->model_number;

    replace_file_contents(model_number_path, number + "\n");
    if (flags.wlan) cfgrestore_wlan_rows();
    return number;
}

void cfgrestore_wlan_rows() {
    const std::string settings = "/var/config/wifi_ap_config";
    std::string address = "0.0.0.0", mask = "0.0.0.0", subnet = "disable";
    get_config_value(settings, "wifi-ipaddr", address);
    get_config_value(settings, "wifi-subnet", mask);
    update_three_column_row("/var/config/interface", "ra0", address, mask, 0);
    update_three_column_row("/var/config/networks", "WLAN", network_address(address, mask), mask, 4);
    update_three_column_row("/var/config/networks", "WLANInterface", address, "255.255.255.255", 5);

    get_config_value(settings, "wifi-ind-subnet", subnet);
    const bool bridged = subnet == "disable";
    const std::string old_name = bridged ? "eth1" : "br0";
    const std::string new_name = bridged ? "br0" : "eth1";
    const std::string mapping = "/var/config/interface_mapping";
    set_config_value(mapping, "LAN", new_name);
    for (const char* path : {"/var/config/buildrun", "/var/config/masq"}) replace_field_value(path, old_name, new_name, " ");
    for (const char* path : {"/var/config/if-aliases", "/var/config/ipsec.connections"})
        replace_field_value(path, old_name, new_name, ":");
    set_config_value(mapping, "WLAN", "ra0");
}

int cfgrestore_main(int argc, char** argv) {
    if (argc > 3) return -1;
    bool detect = false;
    const char* upload = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Any argument other than "-am" selects the upload path, whatever its text. "-am" alone
        // just detects the model, "-am" with another argument detects and then uploads, and no
        // argument means boot.
        if (std::strcmp(argv[i], "-am") == 0)
            detect = true;
        else
            upload = argv[i];
    }
    if (detect) {
        cfgrestore_detect_model();
        if (!upload) return 0;
    }
    return upload ? cfgrestore_upload() : cfgrestore_boot();
}
