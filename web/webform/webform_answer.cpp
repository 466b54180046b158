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

// A page of the web root, with its query: the name before the first '?' only letters, digits,
// '_', '.' and '-', not beginning with '.'. Anything else (a path, a host) names no page.
std::string_view own_page(std::string_view page) {
    std::string_view name = page.substr(0, page.find('?'));
    bool plain = !name.empty() && name.front() != '.' &&
                 name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-") ==
                     std::string_view::npos;
    return plain ? page : std::string_view();
}

// A dotted IPv4 address, optionally with ':' and a port from 1 to 65535.
bool is_unit_address(std::string_view address) {
    std::size_t colon = address.find(':');
    std::string_view host = address.substr(0, colon);
    if (colon != std::string_view::npos) {
        std::string_view port = address.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        int value = std::stoi(std::string(port));
        if (value < 1 || value > 65535) return false;
    }
    int parts = 0;
    std::size_t at = 0;
    while (at <= host.size()) {
        std::size_t dot = std::min(host.find('.', at), host.size());
        std::string_view part = host.substr(at, dot - at);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        at = dot + 1;
    }
    return parts == 4;
}

}  // namespace

namespace {

// The escape of the character at the position, for a single-quoted script string; the
// position moves past it.
std::string next_script_unit(std::string_view text, std::size_t& i) {
    // The line and paragraph separators end a line of a script.
    if (text.substr(i, 2) == "\xe2\x80" && i + 2 < text.size() && (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
        std::string unit = text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
        i += 3;
        return unit;
    }
    char c = text[i++];
    if (c == '\r') return "\\r";
    if (c == '\n') return "\\n";
    return escaped(std::string_view(&c, 1), [](unsigned char b) { return is_control(b) || b == '<' || b == '>'; },
                   "\\x%02x", "\\'\"");
}

}  // namespace

std::string script_string_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) out += next_script_unit(text, i);
    return out;
}

void message_collector::add_reply(std::string_view reply) {
    std::size_t colon = reply.find(':');
    if (colon == std::string_view::npos) return;
    std::string next = text_.empty() ? "ERROR:" : text_ + "\\n";
    if (next.size() > max_message_length) return;
    // Whole escapes only, so a cut never leaves half of one.
    std::string_view text = reply.substr(colon + 1);
    for (std::size_t i = 0; i < text.size();) {
        std::string unit = next_script_unit(text, i);
        if (next.size() + unit.size() > max_message_length) break;
        next += unit;
    }
    text_ = std::move(next);
}

void redirect_page(std::FILE* out, std::string_view page, std::string_view message, std::string_view address,
                   std::int32_t userid) {
    std::string id = std::to_string(userid);
    page = own_page(page);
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
        location = is_unit_address(address) ? "http://" + std::string(address) + "/ip_redirection.html?" + id
                                            : "/ip_redirection.html?" + id;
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
