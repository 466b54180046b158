// Reading one line of an uploaded CSV file by the user's column plan.
#include "smshubd/csv_import.h"

#include <gtest/gtest.h>

namespace {

csv_plan plan_of(int first, int last, int number, int description) {
    csv_plan plan;
    plan.column = {first, last, number, description};
    return plan;
}

TEST(ParseCsvLine, TakesTheChosenColumnsWithQuotesAndLineEnds) {
    struct row {
        std::string_view line;
        csv_plan plan;
        std::array<std::string, csv_field_count> fields;  // first, last, number, description
    };
    const row rows[] = {
        {"Bob,Smith,+12345,work\n", plan_of(1, 2, 3, 4), {"Bob", "Smith", "+12345", "work"}},
        {"Smith,+12345,Bob,work\n", plan_of(3, 1, 2, 4), {"Bob", "Smith", "+12345", "work"}},
        // A quoted comma is data and the quotes are not kept; "" in quotes is one quote.
        {"\"Smith, Jr\",Bob,1,\"say \"\"hi\"\"\"\n", plan_of(2, 1, 3, 4),
         {"Bob", "Smith, Jr", "1", "say \"hi\""}},
        // A value that begins with a quoted quote keeps all of its characters, unless its kept
        // characters also end with one: then that outer pair goes.
        {"Ann,,1,\"\"\"x\"\" y\"\n", plan_of(1, 2, 3, 4), {"Ann", "", "1", "\"x\" y"}},
        {"\"\"\"Bob\"\"\",\"\"\"x\",1,\"\"\"\"\n", plan_of(1, 2, 3, 4), {"Bob", "\"x", "1", ""}},
        // The line end, LF or CRLF, is not part of the last column; a missing one loses nothing.
        {"Ann,Lee,12,note\r\n", plan_of(1, 2, 4, 3), {"Ann", "Lee", "note", "12"}},
        {"Ann,Lee,12,note", plan_of(1, 2, 3, 4), {"Ann", "Lee", "12", "note"}},
        // Unchosen fields and columns past the line's end stay empty; other columns are skipped.
        {"x,Ann,y,12,z\n", plan_of(2, 0, 4, 0), {"Ann", "", "12", ""}},
        {"Ann,12\n", plan_of(1, 5, 2, 9), {"Ann", "", "12", ""}},
        // Two fields may name the same column.
        {"Ann,12\n", plan_of(1, 1, 2, 2), {"Ann", "Ann", "12", "12"}},
        {"\n", plan_of(1, 2, 3, 4), {"", "", "", ""}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(parse_csv_line(r.line, r.plan).value, r.fields) << r.line;
    }
}

TEST(BlankCsvSpecials, BlanksLineEndsAndDoubleQuotesOnly) {
    std::string text = "a\"b\r\nc,d^|^";
    blank_csv_specials(text);
    EXPECT_EQ(text, "a b  c,d^|^");
}

}  // namespace
