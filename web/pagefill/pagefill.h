// The page renderer: copies a page template to standard output with its markers replaced,
// shows or drops its conditional sections, and hands requests of the HTTP send API to the SMS
// server.
#pragma once

#include "common/cgi_common_api/send_request.h"
#include "common/model.h"
#include "web/pagefill/generators.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The web root, where the page templates lie.
inline constexpr const char* page_directory = "/var/xscale";
inline constexpr const char* wifi_ap_config_path = "/var/config/wifi_ap_config";
inline constexpr const char* pptp_config_path = "/var/config/pptp_config";

// Longest template line taken at once, and the sizes of the page-argument suffix and the
// marker buffer (a "get" marker's buffer is the whole configuration request).
inline constexpr std::size_t template_line_size = 254;
inline constexpr std::size_t page_args_suffix_size = 259;
inline constexpr std::size_t marker_buffer_size = 1024;
// The send API's switch ("api-status=enable") and the longest number it takes.
inline constexpr const char* api_conf_path = "/var/config/api.conf";
inline constexpr std::size_t max_api_number_length = 49;

// Process-wide state, set once before the template is read.
struct page_state {
    unsigned char wifi_subnet_flag = 0;
    model_record model{};
    std::string page_args_suffix;
    // Where the page text goes (standard output in the program).
    std::FILE* out = stdout;
    // The configuration manager's port; tests point it elsewhere.
    int config_port = 32000;
    int sms_port = 20205;
    // The web root that template paths are confined to; tests point it elsewhere.
    std::string page_dir = page_directory;
    // Set while the text printed so far has an open <script> element.
    bool in_script = false;
    // Set when the viewer is sent elsewhere: nothing more of the page is printed or run.
    bool stopped = false;
    // The end of the page's waits for daemons' answers, set when the template is opened.
    std::optional<std::chrono::steady_clock::time_point> reply_deadline;
};

page_state& page();

// Seconds the page may still wait for a daemon's answer: one bound for the whole page, so that
// a silent daemon holds up a page (and the web lock) once, not once for every marker. The whole
// bound outside a page.
double reply_wait_left();

// Prints text as it stands.
void page_write(std::string_view text);
// Prints text from outside the template: HTML-escaped, or escaped for a JavaScript string
// inside a script element.
void page_write_value(std::string_view text);

// Prints a "get" reply. The handlers already write "&quot;" into values that pages put into
// form fields, so an entity is printed once: only what could end the attribute, element or
// script string is escaped ('<', '>', quotes, and a '&' that opens no entity in HTML).
void page_write_reply(std::string_view text);
// js_escape with every '&' kept.
std::string js_escape_keeping_entities(std::string_view text);

// "&<>\"'" become entities; every other byte stays.
std::string html_escape(std::string_view text);
// Backslash, quotes, '<', '>', '&' and control bytes become escapes valid in a JavaScript
// string literal (and harmless inside a script element); every other byte stays.
std::string js_escape(std::string_view text);

// Row helpers of the generators. The cell text is printed as it stands: a generator passes
// text from outside through html_escape first.
void print_row_start(int row);
void print_cell(int row, int column, std::string_view text);

// 1 when the value of "wifi-ind-subnet" in the WLAN settings begins with 'e'. Returns 1.
int load_wifi_subnet_flag(const std::string& path = wifi_ap_config_path);

// 1 when the section that the STARTTAG line opens is shown.
int section_condition(std::string_view line, const std::string& pptp_path = pptp_config_path);

// Prints one template line with its markers replaced. Returns 0.
int expand_markers(std::string_view line, char delimiter = '~');

// Prints the template. -1 when the path is missing or cannot be opened.
int render_page(const char* path, char delimiter = '~');

// The template path confined to the page directory: a regular file whose real path lies
// inside the directory (a relative path is taken inside it). Nothing otherwise.
std::optional<std::string> confined_template_path(std::string_view path,
                                                  const std::string& directory = page_directory);

// Opens a file that another program wrote and named: only a regular file directly in the
// writer's directory, no link followed. nullptr otherwise.
std::FILE* open_handed_file(std::string_view path, std::string_view writer_directory);

// Sets page_args_suffix from the query fields for the page that argv[1] names. Returns true
// when argv[1] matched a row of the page table.
bool fill_page_args(std::string_view path, std::span<char* const> fields);

// Words of a "webscript" marker: word 0 "webscript", word 1 the keyword, then the arguments.
inline constexpr std::size_t webscript_word_count = 10;

// The generator of the keyword, nullptr when no row of the keyword table matches.
page_generator find_generator(std::string_view keyword);

// Cuts the marker at its first line feed and splits it at blanks into at most ten words.
int split_webscript(char* marker, std::span<char*, webscript_word_count> words);

// Dispatches one "webscript" marker (already holding the suffix) to its generator.
void run_webscript(char* marker, std::string_view suffix);

// The HTTP send API ("user", "passwd", "to", "text" and an ignored "cat"): while the API is
// on and the login holds, the message goes into a send request file of its own, whose path is
// handed to the SMS server. Any refusal sends and writes nothing. Prints nothing. Returns the
// program's exit status: sent, refused, or not taken by the SMS server.
send_api_exit run_send_api(std::string_view query);

// The program: argv as the web server hands it. Returns the exit status.
int pagefill_main(int argc, char** argv);
