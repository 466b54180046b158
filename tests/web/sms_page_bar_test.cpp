// The paging bars of the SMS list pages: which pages a bar links, where each link starts, and
// how the search text and group names are written into links.
#include "support/page_capture.h"
#include "web/pagefill/sms_pages.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// A bar in short: "Page p of n" kept, each link as label>start, the current page as [n].
std::string summary(const std::string& bar) {
    // The greedy part of the pattern runs to the last ampersand, so the number captured is the
    // link's start even when search text stands before it: a link labelled 2 ending in &11 becomes
    // "2>11".
    std::string text = std::regex_replace(bar, std::regex("<a href=\"[^\"]*&(\\d+)\">([^<]*)</a>&nbsp;\n"), "$2>$1 ");
    text = std::regex_replace(text, std::regex("<b>(\\d+)</b>&nbsp;\n"), "[$1] ");
    text = std::regex_replace(text, std::regex("&nbsp;&nbsp;\n"), " ");
    // The entities are decoded after the links are rewritten. Decoded earlier, a label such as "<<
    // First" would hold a real "<", which the label pattern does not accept.
    text = std::regex_replace(text, std::regex("&lt;"), "<");
    text = std::regex_replace(text, std::regex("&gt;"), ">");
    // Everything from the first input field on, the Go box, is cut off; the test checks that part
    // on the full bar.
    std::size_t box = text.find("<input");
    if (box != std::string::npos) text.erase(box);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST(SmsPageBar, ContactAndGroupBarBlocks) {
    struct row {
        int total;
        int start;
        const char* bar;
    };
    // Pages come in blocks of ten. For 250 entries from 211, the page is (211 - 1) / 10 + 1 = 22,
    // so the bar links 21 to 25, and the "<" link goes to 101, the start of the previous block.
    // The links to the first and last page appear when there is a block before or after. In
    // "<>101" the label is "<" and the start is 101.
    const row rows[] = {
        {10, 1, ""},
        {25, 21, "Page 3 of 3 1>1 2>11 [3]"},
        {100, 1, "Page 1 of 10 [1] 2>11 3>21 4>31 5>41 6>51 7>61 8>71 9>81 10>91"},
        {101, 91, "Page 10 of 11 1>1 2>11 3>21 4>31 5>41 6>51 7>61 8>71 9>81 [10] >>101 Last >>>101"},
        {150, 101, "Page 11 of 15 << First>1 <>1 [11] 12>111 13>121 14>131 15>141"},
        {250, 211, "Page 22 of 25 << First>1 <>101 21>201 [22] 23>221 24>231 25>241"},
        {350, 111, "Page 12 of 35 << First>1 <>1 11>101 [12] 13>121 14>131 15>141 16>151 17>161 18>171 19>181 "
                   "20>191 >>201 Last >>>341"},
    };
    page_capture capture;
    for (const row& r : rows) {
        print_page_bar(page_count(r.total), "[null]", "smsPhone.html", r.start, r.total, 7);
        std::string bar = capture.take();
        EXPECT_EQ(summary(bar), r.bar) << r.total << " from " << r.start;
        // A single page gives an empty bar, so there is no Go box to look for either.
        if (*r.bar != '\0') {
            EXPECT_NE(bar.find("onclick=\"submitpg('smsPhone.html?7','[null]',this)\""), std::string::npos) << bar;
            EXPECT_NE(bar.find("name=\"max_pg_no\" id=\"max_pg_no\" value=\"" + std::to_string(page_count(r.total))),
                      std::string::npos);
        }
    }
}

TEST(SmsPageBar, ListAndTriggerBars) {
    page_capture capture;
    struct row {
        // Both bars share one signature, so a function pointer lets the same loop run them.
        void (*bar)(int, std::string_view, std::string_view, int, int, int);
        int page_size;
        int total;
        int start;
        const char* summary;
    };
    // The list bar links ten pages to a block and the trigger bar five. With 40 entries, 5 to a
    // page, start 26 is page 6 of 8: it opens the second block, so "<<" leads back to 1 and pages
    // 7 and 8 start at 31 and 36.
    const row rows[] = {
        {print_list_page_bar, 10, 23, 21, "Pages: 1>1 2>11 [3]"},
        {print_list_page_bar, 10, 9, 1, ""},
        {print_list_page_bar, 10, 150, 101, "Pages: <<>1 [11] 12>111 13>121 14>131 15>141"},
        {print_list_page_bar, 10, 101, 1, "Pages: [1] 2>11 3>21 4>31 5>41 6>51 7>61 8>71 9>81 10>91 >>>101"},
        {print_trigger_page_bar, 5, 12, 6, "Pages: 1>1 [2] 3>11"},
        {print_trigger_page_bar, 5, 40, 26, "Pages: <<>1 [6] 7>31 8>36"},
        {print_trigger_page_bar, 5, 26, 1, "Pages: [1] 2>6 3>11 4>16 5>21 >>>26"},
    };
    for (const row& r : rows) {
        r.bar(page_count(r.total, r.page_size), "NULL", "smsInbox.html", r.start, r.total, 7);
        std::string bar = capture.take();
        EXPECT_EQ(summary(bar), r.summary) << r.total << " from " << r.start;
        // The list bars carry no search text and no Go box.
        EXPECT_EQ(bar.find("NULL"), std::string::npos);
        EXPECT_EQ(bar.find("pg_no"), std::string::npos);
    }
    print_list_page_bar(3, "NULL", "smsInbox.html", 1, 23, 7);
    EXPECT_NE(capture.take().find("<a href=\"smsInbox.html?7&11\">2</a>"), std::string::npos);
}

TEST(SmsPageBar, SearchTextAndGroupNamesAreEscapedInLinks) {
    page_capture capture;
    print_page_bar(2, "a\"b<c", "smsPhone.html", 1, 15, 3);
    std::string bar = capture.take();
    // The href needs HTML escaping alone. The onclick text is a script string inside an attribute:
    // the browser first decodes &quot;, and the backslash before it then keeps the quote from
    // ending the string.
    EXPECT_NE(bar.find("<a href=\"smsPhone.html?3&a&quot;b&lt;c&11\">2</a>"), std::string::npos) << bar;
    EXPECT_NE(bar.find("submitpg('smsPhone.html?3','a\\&quot;b\\x3cc',this)"), std::string::npos) << bar;

    // Group bars call editgrp with the name and the start as separate arguments instead of putting
    // them in the address.
    print_page_bar(2, "my team", "smsEditgrp.html", 1, 15, 3, bar_links::edit_group);
    EXPECT_NE(capture.take().find("<a href=\"javascript:editgrp('smsEditgrp.html?3','my team',11)\">2</a>"),
              std::string::npos);
    // Start 11 makes page 2 the current one, so the link to check is page 1 with start 1. Decoded,
    // the name reads o\'neil and stays within its quotes.
    print_page_bar(2, "o'neil", "smsEditgrp.html", 11, 15, 3, bar_links::edit_group);
    EXPECT_NE(capture.take().find("editgrp('smsEditgrp.html?3','o\\&#39;neil',1)"), std::string::npos);
}

}  // namespace
