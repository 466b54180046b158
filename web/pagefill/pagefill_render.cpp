// The page renderer's template copy: markers, conditional sections, page arguments, and the
// output helpers the generators share.
#include "web/pagefill/pagefill.h"

#include "common/cgi_common_api/command_client.h"
#include "common/config_file.h"
#include "common/regular_file.h"
#include "common/time_scale.h"
#include "common/udp_client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// One state object, built on the first call, is shared by the whole program, so a change such as
// in_script or page_args_suffix is seen by every later caller.
page_state& page() {
    static page_state state;
    return state;
}

namespace {

// Position of the last case-insensitive occurrence of the tag, or npos.
std::size_t last_tag(std::string_view text, std::string_view tag) {
    // Without this test the unsigned subtraction in the loop below would wrap for a text shorter
    // than the tag.
    if (text.size() < tag.size()) return std::string_view::npos;
    // The index is tested before it is lowered, so position 0 is still tried and the loop then
    // ends: a text of 10 and a tag of 7 try 3, 2, 1, 0.
    for (std::size_t i = text.size() - tag.size() + 1; i-- > 0;) {
        bool same = std::equal(tag.begin(), tag.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                               [](char a, char b) {
                                   // Only the text's character is lowered, so the tag must be
                                   // given in lower case.
                                   return std::tolower(static_cast<unsigned char>(a)) == b;
                               });
        if (same) return i;
    }
    return std::string_view::npos;
}

// Template text: printed as it stands, and followed to know whether a script element is open.
void write_template_text(std::string_view text) {
    page_write(text);
    std::size_t open = last_tag(text, "<script");
    std::size_t close = last_tag(text, "</script");
    // Text with neither tag leaves in_script as earlier text set it, which lets a script element
    // span many lines and markers.
    if (open == std::string_view::npos && close == std::string_view::npos) return;
    if (close == std::string_view::npos) page().in_script = true;
    else if (open == std::string_view::npos) page().in_script = false;
    else page().in_script = open > close;
}

void act_on_marker(std::string_view text) {
    const std::string& suffix = page().page_args_suffix;
    std::array<char, marker_buffer_size> buffer{};
    std::size_t length = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), length);
    std::size_t room = buffer.size() - 1 - length;
    std::memcpy(buffer.data() + length, suffix.data(), std::min(room, suffix.size()));
    std::string_view marker(buffer.data());
    if (marker.starts_with("get ")) {
        page_write_reply(send_config_request_to(buffer, page().config_port, reply_wait_left()));
    } else if (marker.starts_with("webscript ")) {
        run_webscript(buffer.data(), suffix);
    }
}

}  // namespace

double reply_wait_left() {
    double bound = scaled_seconds(local_reply_wait_seconds);
    if (!page().reply_deadline) return bound;
    double left = std::chrono::duration<double>(*page().reply_deadline - std::chrono::steady_clock::now()).count();
    return std::clamp(left, 0.0, bound);
}

void page_write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), page().out);
}

void page_write_value(std::string_view text) {
    // The escape depends on in_script, so the template text before a value must have gone through
    // write_template_text first.
    page_write(page().in_script ? js_escape(text) : html_escape(text));
}

namespace {

// Whether the text at the position opens an entity ("&name;", "&#digits;", "&#xhex;").
bool starts_entity(std::string_view text, std::size_t at) {
    std::size_t end = text.find(';', at);
    if (end == std::string_view::npos || end - at < 3 || end - at > 10) return false;
    std::string_view body = text.substr(at + 1, end - at - 1);
    if (body.starts_with("#x") || body.starts_with("#X"))
        return body.size() > 2 && std::all_of(body.begin() + 2, body.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (body.starts_with('#'))
        return std::all_of(body.begin() + 1, body.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    return std::all_of(body.begin(), body.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

void page_write_reply(std::string_view text) {
    if (page().in_script) {
        page_write(js_escape_keeping_entities(text));
        return;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&' && !starts_entity(text, i)) out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '\'') out += "&#39;";
        else out += c;
    }
    page_write(out);
}

std::string js_escape_keeping_entities(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += c;
        else out += js_escape(std::string_view(&c, 1));
    }
    return out;
}

// Each input character is looked at once, so the ampersands this adds are not escaped again, but
// text that is already escaped would be. Both quote kinds are covered, so the result fits either
// style of attribute.
std::string html_escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string js_escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\'': escaped += "\\'"; break;
        case '"': escaped += "\\\""; break;
        case '<': escaped += "\\x3c"; break;
        case '>': escaped += "\\x3e"; break;
        case '&': escaped += "\\x26"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                char code[5];
                std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
                escaped += code;
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

void print_row_start(int row) {
    page_write(row % 2 == 1 ? "<tr bgcolor=\"#EEEEEE\">\n" : "<tr bgcolor=\"#FFFFFF\">\n");
}

void print_cell(int row, int column, std::string_view text) {
    // The id joins row and column without a separator: row 1, column 2 gives td12.
    page_write("<td id='td" + std::to_string(row) + std::to_string(column) + "' class=\"normal\"> ");
    // The text is written as given, so it may hold markup; plain text has to be escaped by the
    // caller.
    page_write(text);
    page_write("</td>\n");
}

int load_wifi_subnet_flag(const std::string& path) {
    std::string value;
    get_config_value(path, "wifi-ind-subnet", value);
    value.resize(std::min<std::size_t>(value.size(), 31));
    // Only the first letter counts, and an empty value gives 0. section_condition reads this flag
    // for display-wlan, so it must be loaded before a page is rendered.
    page().wifi_subnet_flag = value.starts_with('e') ? 1 : 0;
    return 1;
}

int section_condition(std::string_view line, const std::string& pptp_path) {
    const model_record& model = page().model;
    auto radius_enabled = [&] {
        std::string value;
        if (get_config_value(pptp_path, "radius-server", value) == 0) return false;
        value.resize(std::min<std::size_t>(value.size(), 99));
        return value == "enable";
    };
    // Every model without a second WAN port (the automatic one has 0) shows the one-WAN forms.
    if (line.find("display-wan1") != std::string_view::npos) return model.wan_ports != 2;
    if (line.find("display-wan2") != std::string_view::npos) return model.wan_ports == 2;
    if (line.find("display-ppp") != std::string_view::npos) return model.wan_ports != 2;
    if (line.find("display-wlan") != std::string_view::npos) return model.wlan == 1 && page().wifi_subnet_flag == 1;
    if (line.find("display-wifi") != std::string_view::npos) return model.wlan == 1;
    if (line.find("pptp-radius") != std::string_view::npos) return radius_enabled() ? 1 : 0;
    if (line.find("pptp-local") != std::string_view::npos) return radius_enabled() ? 0 : 1;
    return 1;
}

int expand_markers(std::string_view line, char delimiter) {
    std::size_t pos = 0;
    std::size_t open = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (page().stopped) return 0;
        if (line[i] != delimiter) continue;
        if (open == std::string_view::npos) {
            write_template_text(line.substr(pos, i - pos));
            open = i;
        } else {
            act_on_marker(line.substr(open + 1, i - open - 1));
            open = std::string_view::npos;
        }
        pos = i + 1;
    }
    if (page().stopped) return 0;
    // An unclosed marker is printed from its delimiter on, as template text.
    write_template_text(line.substr(open == std::string_view::npos ? pos : open));
    return 0;
}

std::optional<std::string> confined_template_path(std::string_view path, const std::string& directory) {
    std::string full = path.starts_with('/') ? std::string(path) : directory + "/" + std::string(path);
    char resolved_dir[PATH_MAX];
    char resolved[PATH_MAX];
    // realpath resolves links and ".." on both sides, so the comparison is between real locations;
    // it fails for a path that does not exist.
    if (realpath(directory.c_str(), resolved_dir) == nullptr) return std::nullopt;
    if (realpath(full.c_str(), resolved) == nullptr) return std::nullopt;
    // The added slash keeps a sibling out: "/www2/a" does not start with "/www/".
    std::string inside = std::string(resolved_dir) + "/";
    if (!std::string_view(resolved).starts_with(inside)) return std::nullopt;
    struct stat info {};
    if (stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return std::string(resolved);
}

std::FILE* open_handed_file(std::string_view path, std::string_view writer_directory) {
    std::string prefix = std::string(writer_directory) + "/";
    if (!path.starts_with(prefix)) return nullptr;
    std::string_view name = path.substr(prefix.size());
    // The file must lie directly in the directory; refusing a leading dot also refuses "..".
    if (name.empty() || name.starts_with('.') || name.find('/') != std::string_view::npos) return nullptr;
    int fd = open_regular_file(std::string(path));
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "r");
    // On success the stream owns the descriptor and the caller's fclose closes both; after a
    // failed fdopen it must be closed here.
    if (file == nullptr) close(fd);
    return file;
}

int render_page(const char* path, char delimiter) {
    if (path == nullptr) {
        std::fprintf(stderr, "Source File is NULL: %s\n", std::strerror(errno != 0 ? errno : EINVAL));
        return -1;
    }
    // No hidden file or directory of the web root is a page.
    std::optional<std::string> confined = std::strstr(path, "/.") == nullptr
                                              ? confined_template_path(path, page().page_dir)
                                              : std::nullopt;
    std::FILE* file = confined ? std::fopen(confined->c_str(), "re") : nullptr;
    if (file == nullptr) {
        page_write("Unable to open : ");
        page_write(html_escape(path));
        return -1;
    }
    page().reply_deadline = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(scaled_seconds(local_reply_wait_seconds)));
    char line[template_line_size + 1];
    while (!page().stopped && std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strstr(line, "STARTTAG") != nullptr && section_condition(line) == 0) {
            // The dropped section ends at its ENDTAG line, which is printed; at the end of the
            // file the last line read stands in for it.
            while (std::fgets(line, sizeof line, file) != nullptr && std::strstr(line, "ENDTAG") == nullptr) {
            }
        }
        expand_markers(line, delimiter);
    }
    std::fclose(file);
    return 0;
}
