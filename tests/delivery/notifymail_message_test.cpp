// The notification mail: settings, the event table, placeholder filling, base64 and the MIME text.
#include "delivery/notifymail/mailer.h"

#include "tests/support/scratch_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace notify;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The four paths are filled by position, so their order must match the members of mail_paths:
// settings, recipients, sender, event table. A file that a test does not write is missing from the
// scratch directory, which is how the no_table case below comes about.
mail_paths paths_in(const scratch_dir& dir) {
    return {dir.path("admin_email.conf"), dir.path("admin_emailid"), dir.path("admin_from_emailid"),
            dir.path("admin_appl_file")};
}

}  // namespace

TEST(NotifyBase64, StandardAlphabetPaddingAndLinesOf71) {
    // Inputs of one, two and three bytes give two, one and no padding characters. The bytes ff fe
    // split into the six-bit values 63, 63 and 56, hence "//4="; a sign-extended char would spoil
    // exactly this row.
    struct row {
        std::string in, out;
    } rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe", "//4="}};
    for (const auto& r : rows) EXPECT_EQ(base64_encode(r.in), r.out) << r.in;

    std::string encoded = base64_encode(std::string(60, 'a'));   // 80 characters
    // The break comes after each full 71 characters: the 80 here become a line of 71 with CRLF and
    // a rest of 9 without one.
    EXPECT_EQ(base64_lines(std::string(60, 'a')), encoded.substr(0, 71) + "\r\n" + encoded.substr(71));
    EXPECT_TRUE(base64_lines(std::string(213, 'a')).ends_with("\r\n"));   // 284 = 4 x 71
}

TEST(NotifyAddress, AngleAddress) {
    EXPECT_EQ(angle_address("Admin <admin@example.net>"), "admin@example.net");
    EXPECT_EQ(angle_address("admin@example.net"), "admin@example.net");
    // A bracket that is never closed takes everything up to the end of the string.
    EXPECT_EQ(angle_address("<open@x"), "open@x");
}

TEST(NotifySettings, CredentialsOnlyWithAuthEnabled) {
    struct row {
        std::string conf;
        std::string host, port, user, password;
    } rows[] = {
        {"host= smtp.example.net\nport=\t25\nauth=enable\nusername=ann\npassword=secret\n", "smtp.example.net", "25",
         "ann", "secret"},
        {"host=smtp.example.net\nport=25\nauth=disable\nusername=ann\npassword=secret\n", "smtp.example.net", "25", "", ""},
        {"port=587\nauth=enable\npassword=secret\n#host=skipped\n", "localhost", "587", "me@unit", "secret"},
        // Only a line that begins with '#' is a comment.
        {"host=smtp#1\nport=25\nauth=enable\nusername=a#n\npassword=p#ss#\n# password=other\n", "smtp#1", "25", "a#n",
         "p#ss#"},
    };
    for (const auto& r : rows) {
        scratch_dir dir;
        dir.write("admin_email.conf", r.conf);
        dir.write("admin_emailid", "a@x\nb@x,c@x\n");
        dir.write("admin_from_emailid", "me@unit\n");
        mail_options o;
        read_mail_settings(o, paths_in(dir));
        EXPECT_EQ(o.host, r.host) << r.conf;
        EXPECT_EQ(o.port, r.port) << r.conf;
        EXPECT_EQ(o.username, r.user) << r.conf;
        EXPECT_EQ(o.password, r.password) << r.conf;
        EXPECT_THAT(o.to, ElementsAre("a@x", "b@x", "c@x"));
        EXPECT_EQ(o.sender, "me@unit");
    }
}

TEST(NotifyTemplate, FirstBlockOfTheEventFilledInOrder) {
    scratch_dir dir;
    std::string report = dir.write("report.txt", "log lines\n");
    // The table sets three traps: a block of another event comes first, a second block of the same
    // event follows, and one of the two attachments does not exist. The first matching block must
    // win and the missing attachment must be dropped.
    dir.write("admin_appl_file",
              "Other\n{{{\nsubject:wrong\n}}}\n"
              "Invalid_Web_Login\n{{{\nsubject:Login by %s\nattachments:" + report + "," + dir.path("gone") +
                  "\nbody:From address %s\nline two %s\n}}}\n"
              "Invalid_Web_Login\n{{{\nsubject:second block\n}}}\n");
    mail_options o;
    ASSERT_EQ(read_event_template(o, "Invalid_Web_Login", paths_in(dir)), template_result::found);
    EXPECT_THAT(o.attachments, ElementsAre(report));
    const std::time_t now = 1766000000;
    // Subject and body draw on one argument list in that order: the first %s takes the name, the
    // second the address, and the third finds nothing and becomes empty. CR and LF each turn into
    // a blank, so an argument cannot start a header line of its own.
    fill_event_text(o, {"ann\r\nBcc: x@evil", "10.0.0.9"}, now);
    EXPECT_EQ(o.subject, "Login by ann  Bcc: x@evil");
    // The expected stamp is built in local time from the same fixed moment, so the test holds in
    // any time zone. asctime_r ends its text with a line end, which puts the stamp on a line of
    // its own above the body.
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    asctime_r(&local, stamp);
    EXPECT_EQ(o.body, std::string(stamp) + "From address 10.0.0.9\nline two \n");

    mail_options missing;
    EXPECT_EQ(read_event_template(missing, "Invalid_Web_Login", paths_in(scratch_dir())), template_result::no_table);
}

TEST(NotifyMessage, PlainTextWithoutAttachments) {
    mail_options o;
    o.sender = "me@unit";
    o.to = {"a@x", "b@x"};
    o.has_body = true;
    o.body = "hello\n";
    std::string m;
    ASSERT_TRUE(build_mime_message(o, 0, m));
    // has_subject was left unset, which yields the "(No Subject)" text.
    EXPECT_EQ(m, "From: me@unit\r\nTo: a@x,b@x\r\nSubject: (No Subject)\r\n"
                 "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                 "aGVsbG8K\r\n");
    EXPECT_THAT(m, Not(HasSubstr("MIME-Version")));
}

TEST(NotifyMessage, AttachmentMakesItMultipart) {
    scratch_dir dir;
    mail_options o;
    o.sender = "me@unit";
    o.to = {"a@x"};
    o.has_subject = true;
    o.subject = "Log full";
    o.has_body = true;
    o.body = "hi\n";
    o.attachments = {dir.write("smsforward.log", "abc")};
    std::string m;
    ASSERT_TRUE(build_mime_message(o, 1766000000, m));
    // The time passed in becomes the middle of the boundary, so a fixed value makes the whole text
    // comparable. The CRLF before each delimiter belongs to the delimiter, which explains the
    // extra empty line after the header block. The attachment is named by its file name without
    // the directory, and the last delimiter carries two closing hyphens.
    EXPECT_EQ(m, "From: me@unit\r\nTo: a@x\r\nSubject: Log full\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed;\r\n boundary=\"AA1766000000BB\"\r\n\r\n\r\n"
                 "--AA1766000000BB\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\naGkK\r\n"
                 "\r\n--AA1766000000BB\r\nContent-Type: application/octet-stream; name=\"smsforward.log\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n"
                 "Content-Disposition: attachment; filename=\"smsforward.log\"\r\n\r\nYWJj\r\n"
                 "\r\n--AA1766000000BB--\r\n");
}
