// cfgrestore: brings /var/config into step with the firmware at boot, restores an uploaded
// configuration archive, and detects the hardware model.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr int restore_boot_mode = 170;
inline constexpr int restore_upload_mode = 171;

struct config_version {
    int major = 0;
    int minor = 0;
};

// The version of a version file: the first line beginning "Version :", read as "%d.%d".
std::optional<config_version> read_config_version(const std::string& path);

// Unpacks the named members of an archive into the directory (gzip-compressed with gz). The
// archive's member list is checked first: an absolute member or one with a ".." component
// refuses the whole archive. Members the archive lacks are skipped. With a root, only the
// members inside that top directory are unpacked. False when the archive is missing,
// unreadable or refused.
bool extract_archive_members(const std::string& archive, const std::string& directory, bool gz,
                             const std::vector<std::string>& members = {}, std::string_view root = {});

// Copies the files named in "<from>upgradeindex" from one directory (ending in '/') to the
// other; names with '*' are patterns. Names that are absolute or hold a ".." component are
// skipped. -1 when the index cannot be opened, else 0.
int copy_indexed_files(const std::string& from, const std::string& to);

// Rewrites the outbox file with a 32-bit 0 after each record length.
void convert_outbox_records();

// Replaces the configuration by the factory one and replays the journal into it; ends with
// the save and a reboot. -1 for an unknown mode, a missing journal or no client socket.
int migrate_config(int mode);

// The boot restore and the restore of an uploaded archive; their exit statuses.
int cfgrestore_boot();
int cfgrestore_upload();

// Detects the model from the PCI listing, writes /var/config/model-number and adapts the
// interface names on a WLAN model. Returns the model number written.
std::string cfgrestore_detect_model(const std::string& pci_path = "/proc/pci");
void cfgrestore_wlan_rows();

int cfgrestore_main(int argc, char** argv);
