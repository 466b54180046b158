// Model identification: which hardware model the firmware runs on.
//
// Programs fill a model_record at start from the one-line file /var/config/model-number and the
// built-in model_table. Consumers test wan_ports == 2 (second WAN port present) and wlan == 1
// (WLAN access point present).
#pragma once

#include <cstdint>

struct model_record {
    char model_number[64];  // NUL-terminated
    char model_name[64];    // NUL-terminated
    std::uint8_t edition;
    std::uint8_t wan_ports;
    std::uint8_t variant;
    std::uint8_t wlan;
};
static_assert(sizeof(model_record) == 132);

inline constexpr const char* model_number_path = "/var/config/model-number";
inline constexpr const char* bootloader_model_path = "/var/run/config-model";

// Known model numbers, matched exactly before the suffix rules; ended by a row whose number is
// shorter than 2 characters.
extern const model_record model_table[];

// Edition 1, one WAN port, variant 2, no WLAN, name "QX472", empty number. Returns 1.
int set_default_model_info(model_record& rec);

// Reads the first line of /var/config/model-number into the record: a model_table row when the
// line equals its number, otherwise the edition, variant and WLAN suffixes found in the line.
// Returns 1 when the file gave a line, 0 (record untouched) when it is missing or empty.
int parse_model_number(model_record& rec);
int parse_model_number_from(const char* path, model_record& rec);

// The defaults, then parse_model_number. Returns 1 whether or not the file exists.
int init_model_info(model_record& rec);

// The start-up form the programs call: init_model_info. Returns 1.
int load_model_info(model_record& rec);

// Returns 1; kept for the programs' interface.
int model_info_stub();

// The model number stored in the boot loader's settings, or "AUTO" when the tool fails, prints
// nothing, or prints the factory value (beginning "Brynox") or "AUTO". buf holds at least 64
// bytes; at most 63 characters are taken. Returns 1.
int get_bootloader_model(char* buf);
// The same with the tool and its scratch output file named by the caller.
int get_bootloader_model_with(const char* program, const char* output_path, char* buf);
