// The answer page of a post: its alert and location script, and the collected message.
#include "web/webform/webform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs redirect_page on a memory stream and returns everything it printed. open_memstream sets
// text and size only when the stream is flushed or closed, so fclose has to come before the string
// is built. The buffer then belongs to the caller, which is why it is freed once it has been
// copied.
std::string answer(const std::string& page, const std::string& message, const std::string& address, int userid) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    webform::redirect_page(out, page, message, address, userid);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

// Builds the tail that each expected page ends with. The target goes in as given, so a row has to
// pass it already percent-encoded.
std::string location(const std::string& target) {
    return "<script> window.location = '" + target + "'; </script></head><body></body></html>";
}

TEST(AnswerPage, LocationScripts) {
    struct test_case {
        std::string page;
        std::string message;
        std::string address;
        int userid;
        std::string body;
    };
    const test_case cases[] = {
        {"lbdetails.html", "1", "", 7, location("/lbdetails.html")},
        {"smsSent.html?7", "1", "", 7, location("/smsSent.html?7&1")},
        {"smsGroups.html?0&1", "1", "", 7, location("/smsGroups.html?7&0&1")},
        {"smsGroups.html?0&1", "", "", 7, location("/smsGroups.html?7&0&1")},
        {"ip_redirection.html", "", "10.0.0.9", 7, location("http://10.0.0.9/ip_redirection.html?7")},
        {"lbdetails.html?7", "", "", 7, location("/lbdetails.html?7?7")},
        {"home.html", "ERROR:Bad value", "", 3001,
         "<script> alert('Bad value') </script>" + location("/home.html?3001")},
        {"ip_redirection.html", "", "10.0.0.9:8080", 7, location("http://10.0.0.9:8080/ip_redirection.html?7")},
        // Only pages of the unit's web root: a path or a host names no page.
        {"a.html';alert(1);'</script>", "", "", 0, location("/?0")},
        {"/evil.example/x.html", "", "", 7, location("/?7")},
        {"//evil.example/x.html", "1", "", 7, location("/")},
        {"http://evil.example/", "", "", 7, location("/?7")},
        {".hidden.html", "", "", 7, location("/?7")},
        {"a.html?q='</script>", "", "", 7, location("/a.html?q=%27%3C/script%3E?7")},
        // The address only as an IPv4 address with an optional port.
        {"ip_redirection.html", "", "evil.example", 7, location("/ip_redirection.html?7")},
        {"ip_redirection.html", "", "x'+y", 0, location("/ip_redirection.html?0")},
        {"ip_redirection.html", "", "10.0.0.9:0", 7, location("/ip_redirection.html?7")},
        {"ip_redirection.html", "", "10.0.0.256", 7, location("/ip_redirection.html?7")},
    };
    for (const test_case& c : cases)
        EXPECT_EQ(answer(c.page, c.message, c.address, c.userid), "<html><head>" + c.body) << c.page;
}

TEST(AnswerPage, CollectedMessage) {
    webform::message_collector message;
    message.add_reply("SUCCESS");
    EXPECT_EQ(message.text(), "");
    message.add_reply("ERROR:A");
    message.add_reply("");
    message.add_reply("ERROR:B:c");
    EXPECT_EQ(message.text(), "ERROR:A\\nB:c");
    // Replies cannot end the alert's string or script.
    message.add_reply("ERROR:it's </script>\r\n\x01\xe2\x80\xa8");
    EXPECT_EQ(message.text(), "ERROR:A\\nB:c\\nit\\'s \\x3c/script\\x3e\\r\\n\\x01\\u2028");
}

TEST(AnswerPage, CollectedMessageStopsAtItsLimitOnAWholeEscape) {
    webform::message_collector message;
    // The prefix and the letters make 1020 characters, and each quote takes two once escaped. The
    // first brings the text to 1022; the second would need 1024 and is dropped whole, because a
    // lone backslash at the end would escape the quote that closes the alert's string.
    message.add_reply("ERROR:" + std::string(1014, 'a') + "''''");
    EXPECT_EQ(message.text(), "ERROR:" + std::string(1014, 'a') + "\\'");
    EXPECT_LE(message.text().size(), webform::max_message_length);
}

}  // namespace
