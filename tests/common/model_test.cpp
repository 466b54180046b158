/*
 * Checks how a model-number file fills a model record and how the bootloader tool's answer becomes
 * a model name. The record tests set defaults first and then parse a file over them, so fields
 * that the file does not decide keep their default. The bootloader test writes a small shell
 * script in the tool's place and compares the text left in the buffer. All files live in a
 * temporary directory made for the test.
 */
#include "common/model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // is copied to dir only afterwards.
        char pattern[] = "/tmp/model_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const fs::path& path, const std::string& text, bool executable = false) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        // Without the execute permission a script written here could not be started as the tool.
        if (executable) fs::permissions(path, fs::perms::owner_all);
    }

    fs::path dir;
};

struct model_case {
    std::optional<std::string> file;  // none: no model-number file
    int result;
    const char* number;
    const char* name;
    int edition, wan_ports, variant, wlan;
};

// A missing or empty file gives 0 and leaves the defaults, while a lone line break counts as a
// line and gives 1 with both -JZ suffixes. Where markers compete, N2 beats N1, GT beats GK and JV
// beats GP: "x-GK-GT-GP-JV" yields "-GT-JV" on a number that was empty.
TEST_F(ModelTest, ModelNumberFileGivesTheRecord) {
    const model_case cases[] = {
        {std::nullopt, 0, "", "QX472", 1, 1, 2, 0},
        {"", 0, "", "QX472", 1, 1, 2, 0},
        {"\n", 1, "-JZ-JZ", "QX472", 1, 1, 0, 0},
        {"472-N1-GK-JZ\n", 1, "472-N1-GK-JZ", "KD310-P", 3, 1, 2, 0},
        {"472-N1-GK-JZ", 1, "472-N1-GK-JZ", "KD310-P", 3, 1, 2, 0},
        {"AUTO\n", 1, "AUTO", "AUTO", 0, 0, 0, 0},
        {"476-N2-JZ-JV\n", 1, "476-N2-JZ-JV", "QX476-JQ", 2, 2, 0, 1},
        {"472-N1-GT\n", 1, "472-N1-GT-JZ", "QX472", 1, 1, 1, 0},
        {"unknown\n", 1, "-JZ-JZ", "QX472", 1, 1, 0, 0},
        {"476-N2\n", 1, "476-N2-JZ-JZ", "QX476", 2, 2, 0, 0},
        {"x-N1-N2\n", 1, "476-N2-JZ-JZ", "QX476", 2, 2, 0, 0},
        {"x-GK-GT-GP-JV\n", 1, "-GT-JV", "QX472-JQ", 1, 1, 1, 1},
        {"476-N2-GP\n", 1, "476-N2-JZ-GP", "QX476", 2, 2, 0, 2},
        // Only '\n' is removed: a CRLF line misses the table row.
        {"472-N1-GK-JZ\r\n", 1, "472-N1-GK-JZ", "QX472", 1, 1, 2, 0},
        // Only the first line counts.
        {"476-N2\nAUTO\n", 1, "476-N2-JZ-JZ", "QX476", 2, 2, 0, 0},
    };
    for (const model_case& c : cases) {
        fs::path path = dir / "model-number";
        // Clears the previous row's file, which the row without a file depends on.
        fs::remove(path);
        if (c.file) write(path, *c.file);
        // A new record per row, since a parse that returns 0 would otherwise show the values of
        // the row before.
        model_record rec;
        set_default_model_info(rec);
        std::string label = c.file ? '"' + *c.file + '"' : "no file";
        EXPECT_EQ(parse_model_number_from(path.c_str(), rec), c.result) << label;
        EXPECT_STREQ(rec.model_number, c.number) << label;
        EXPECT_STREQ(rec.model_name, c.name) << label;
        EXPECT_EQ(rec.edition, c.edition) << label;
        EXPECT_EQ(rec.wan_ports, c.wan_ports) << label;
        EXPECT_EQ(rec.variant, c.variant) << label;
        EXPECT_EQ(rec.wlan, c.wlan) << label;
    }
}

// The text "x-JV" has no N1 or N2 marker, so the long preset number stays and suffixes are added
// to it. The number has room for 61 + 2 = 63 characters and the name for 62 + 1 = 63, so both
// suffixes are cut short.
TEST_F(ModelTest, SuffixesNeverOverflowTheNumber) {
    fs::path path = dir / "model-number";
    write(path, "x-JV\n");
    model_record rec;
    set_default_model_info(rec);
    std::string long_number(61, '7');
    std::string long_name(62, 'Q');
    long_number.copy(rec.model_number, long_number.size());
    // std::string::copy writes no terminator.
    rec.model_number[long_number.size()] = '\0';
    long_name.copy(rec.model_name, long_name.size());
    rec.model_name[long_name.size()] = '\0';
    ASSERT_EQ(parse_model_number_from(path.c_str(), rec), 1);
    EXPECT_EQ(std::string(rec.model_number), long_number + "-J");
    EXPECT_EQ(std::string(rec.model_name), long_name + "-");
}

struct bootloader_case {
    const char* label;
    const char* tool;  // script body; null: no tool at all
    // Null stands for the first 63 characters of the 80-character value.
    const char* expected;
};

// The call returns 1 in all rows, even with the tool missing or failing; such cases show up as the
// text AUTO. A failing tool's output is not used, so "476-N2" with exit status 1 also gives AUTO.
TEST_F(ModelTest, BootloaderModelOrAuto) {
    const std::string value80(80, 'M');
    const std::string print80 = "printf '" + value80 + "\\n'";
    const bootloader_case cases[] = {
        {"plain value", "printf '476-N2-GK-JV\\n'", "476-N2-GK-JV"},
        {"value without newline", "printf '472-N1'", "472-N1"},
        {"factory value", "printf 'Brynox-default\\n'", "AUTO"},
        {"AUTO", "printf 'AUTO\\n'", "AUTO"},
        {"empty output", "exit 0", "AUTO"},
        {"failing tool", "printf '476-N2\\n'; exit 1", "AUTO"},
        {"failing tool, no output", "exit 1", "AUTO"},
        {"missing tool", nullptr, "AUTO"},
        {"80 characters", print80.c_str(), nullptr},
    };
    for (const bootloader_case& c : cases) {
        fs::path tool = dir / "redboot_config";
        fs::path output = dir / "config-model";
        fs::path args = dir / "args";
        fs::remove(tool);
        fs::remove(args);
        if (c.tool) {
            // The script first saves its arguments, joined by blanks on one line, and then runs
            // the row's body.
            write(tool, "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + args.string() + "'\n" + c.tool + "\n",
                  true);
        }
        // If this text were left and read back, a missing tool would yield it instead of AUTO.
        write(output, "472-N1-STALE\n");  // an answer of an earlier run
        char buf[64];
        // Leaves no zero byte in the buffer, so the comparison below depends on the terminator
        // that the call writes.
        std::memset(buf, 'z', sizeof buf);
        EXPECT_EQ(get_bootloader_model_with(tool.c_str(), output.c_str(), buf), 1) << c.label;
        std::string expected = c.expected ? c.expected : value80.substr(0, 63);
        EXPECT_EQ(std::string(buf), expected) << c.label;
        if (c.tool) {
            std::ifstream in(args);
            std::string line;
            std::getline(in, line);
            EXPECT_EQ(line, "-r -n model_number") << c.label;
        }
    }
}

}  // namespace
