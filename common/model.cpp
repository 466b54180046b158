/*
 * Fills a model_record in two steps: defaults first, then whatever the first line of the model
 * file says, either as an exact model_table row or through suffixes found in the line. The suffix
 * rules append to the record's own text fields, so they build on what the record held before.
 * Separately, the boot loader's model number is fetched by running a tool with its output sent to
 * a scratch file, which is then read by the same first-line reader.
 */
#include "common/model.h"

#include "common/runner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

const model_record model_table[] = {
    {"AUTO", "AUTO", 0, 0, 0, 0},
    {"472-N1-GK-JZ", "KD310-P", 3, 1, 2, 0},
    {"", "", 0, 0, 0, 0},
};

namespace {

constexpr std::size_t field_size = sizeof(model_record::model_number);

// Copies text into a 64-byte field, cut to 63 characters.
void set_field(char (&field)[field_size], std::string_view text) {
    std::size_t n = std::min(text.size(), field_size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Appends text to a 64-byte field without going past its 63 characters.
void append_field(char (&field)[field_size], std::string_view text) {
    // The scan stops at 63, so used never exceeds field_size - 1 and the subtraction below cannot
    // wrap around.
    std::size_t used = strnlen(field, field_size - 1);
    std::size_t n = std::min(text.size(), field_size - 1 - used);
    std::memcpy(field + used, text.data(), n);
    field[used + n] = '\0';
}

// Reads the first line of a file (at most size-1 bytes) with its '\n' removed.
bool read_first_line(const char* path, char* line, int size) {
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return false;
    // An empty file gives false, but a blank first line gives true with an empty text.
    bool got = std::fgets(line, size, f) != nullptr;
    std::fclose(f);
    if (!got) return false;
    line[std::strcspn(line, "\n")] = '\0';
    return true;
}

}  // namespace

int set_default_model_info(model_record& rec) {
    rec.edition = 1;
    rec.wan_ports = 1;
    rec.variant = 2;
    rec.wlan = 0;
    set_field(rec.model_name, "QX472");
    set_field(rec.model_number, "");
    return 1;
}

int parse_model_number_from(const char* path, model_record& rec) {
    char buffer[256];
    if (!read_first_line(path, buffer, sizeof buffer)) return 0;
    std::string_view line(buffer);

    // The end row's empty number stops the loop before it can be compared, so a blank line never
    // matches it.
    for (const model_record* row = model_table; strnlen(row->model_number, 2) >= 2; ++row) {
        if (line == row->model_number) {
            rec = *row;
            return 1;
        }
    }

    auto has = [&line](std::string_view suffix) { return line.find(suffix) != line.npos; };
    // Suffixes are searched anywhere in the line, and -N2 wins if both occur. With neither,
    // edition, wan_ports and both texts keep the caller's values. For example, "476-N2-GT-JV"
    // gives edition 2, two WAN ports, variant 1, wlan 1, number "476-N2-GT-JV" and name
    // "QX476-JQ".
    if (has("-N2")) {
        rec.edition = 2;
        rec.wan_ports = 2;
        set_field(rec.model_name, "QX476");
        set_field(rec.model_number, "476-N2");
    } else if (has("-N1")) {
        rec.edition = 1;
        rec.wan_ports = 1;
        set_field(rec.model_name, "QX472");
        set_field(rec.model_number, "472-N1");
    }

    if (has("-GT")) {
        rec.variant = 1;
        append_field(rec.model_number, "-GT");
    } else if (has("-GK")) {
        rec.variant = 2;
        append_field(rec.model_number, "-GK");
    } else {
        rec.variant = 0;
        append_field(rec.model_number, "-JZ");
    }

    if (has("-JV")) {
        rec.wlan = 1;
        append_field(rec.model_number, "-JV");
        append_field(rec.model_name, "-JQ");
    } else if (has("-GP")) {
        rec.wlan = 2;
        append_field(rec.model_number, "-GP");
    } else {
        rec.wlan = 0;
        append_field(rec.model_number, "-JZ");
    }
    return 1;
}

int parse_model_number(model_record& rec) { return parse_model_number_from(model_number_path, rec); }

int init_model_info(model_record& rec) {
    // The defaults must come first: parsing leaves the record untouched when the file gives no
    // line.
    set_default_model_info(rec);
    parse_model_number(rec);
    return 1;
}

int load_model_info(model_record& rec) {
    init_model_info(rec);
    return 1;
}

int model_info_stub() { return 1; }

int get_bootloader_model_with(const char* program, const char* output_path, char* buf) {
    // An old answer must never stand in for this run's.
    unlink(output_path);
    run_options options;
    options.stdout_path = output_path;
    int status = run_command({program, "-r", "-n", "model_number"}, options);

    char line[64] = {};
    // The file is read only after exit status 0, so partial output of a failed tool is ignored.
    // The 64-byte line limits the value to 63 characters, which fit buf with the NUL.
    bool got = status == 0 && read_first_line(output_path, line, sizeof line);
    std::string_view value(line);
    if (!got || value.empty() || value.starts_with("Brynox") || value == "AUTO") value = "AUTO";
    std::memcpy(buf, value.data(), value.size());
    buf[value.size()] = '\0';
    return 1;
}

int get_bootloader_model(char* buf) {
    return get_bootloader_model_with("redboot_config", bootloader_model_path, buf);
}
