// The answer page of a post and its collected message.
#include "web/webform/webform.h"

#include <cstdio>

namespace webform {

namespace {

// The text with each byte that needs it replaced by its escape: the code of the byte printed
// with the format, or a backslash before it when it is one of the backslashed characters.
std::string escaped(std::string_view text, bool (*needs_code)(unsigned char), const char* format,
                    std::string_view backslashed = {}) {
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (backslashed.find(c) != std::string_view::npos) {
            out.push_back('\\');
            out.push_back(c);
        } else if (needs_code(byte)) {
            char code[8];
            std::snprintf(code, sizeof code, format, byte);
            out += code;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

// Text placed into the location script's URL: the characters that could end the script string
// or the script element are percent-encoded; every other byte stays as it is.
std::string url_text(std::string_view text) {
    auto needs_code = [](unsigned char b) {
        return is_control(b) || std::string_view("'\"<>\\").find(static_cast<char>(b)) != std::string_view::npos;
    };
    return escaped(text, needs_code, "%%%02X");
}

void print(std::FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

}  // namespace

std::string script_string_text(std::string_view text) {
    return escaped(text, [](unsigned char b) { return is_control(b) || b == '<' || b == '>'; }, "\\x%02x",
                   "\\'\"");
}

void message_collector::add_reply(std::string_view reply) {
    std::size_t colon = reply.find(':');
    if (colon == std::string_view::npos) return;
    std::string next = text_.empty() ? "ERROR:" : text_ + "\\n";
    if (next.size() > max_message_length) return;
    // Whole escapes only, so a cut never leaves half of one.
    for (char c : reply.substr(colon + 1)) {
        std::string unit = script_string_text(std::string_view(&c, 1));
        if (next.size() + unit.size() > max_message_length) break;
        next += unit;
    }
    text_ = std::move(next);
}

void redirect_page(std::FILE* out, std::string_view page, std::string_view message, std::string_view address,
                   std::int32_t userid) {
    std::string id = std::to_string(userid);
    std::string safe_page = url_text(page);
    print(out, "<html><head>");
    std::size_t colon = message.find(':');
    if (colon != std::string_view::npos) {
        print(out, "<script> alert('");
        print(out, message.substr(colon + 1));
        print(out, "') </script>");
    }
    std::string location;
    if (message == "1") {
        if (page.starts_with("smsGroups.html?0&1")) location = "/smsGroups.html?" + id + "&0&1";
        else if (page.starts_with("smsSent.html")) location = "/" + safe_page + "&1";
        else location = "/" + safe_page;
    } else if (page.starts_with("ip_redirection.html")) {
        location = "http://" + url_text(address) + "/ip_redirection.html?" + id;
    } else if (page.starts_with("smsGroups.html?0&1")) {
        location = "/smsGroups.html?" + id + "&0&1";
    } else {
        location = "/" + safe_page + "?" + id;
    }
    print(out, "<script> window.location = '" + location + "'; </script>");
    print(out, "</head><body>");
    print(out, "</body></html>");
    std::fflush(out);
}

}  // namespace webform
