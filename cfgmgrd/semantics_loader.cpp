/*
 * Builds the command tree from a text file of comma-separated lines and binds a handler to the
 * node that each pattern ends at. Handlers are paired by order: the first accepted line takes the
 * first table entry, the next line the second, so the file and the table must stay in step. The
 * tree and its list of pending alternatives are state shared across calls, which is why loading
 * frees the tree first. A fatal line discards the whole tree, while a line without a comma ends
 * the load and keeps what was built.
 */
#include "cfgmgrd/semantics_loader.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "common/split_command_words.h"

namespace {

constexpr int piece_size = 256;           // fgets buffer: 255 bytes of a line at a time
constexpr int pattern_words_max = 15;

// Thrown while a line is being handled and caught by the loader, which adds the line number.
struct fatal_line {
    const char* reason;
};

// The result is a view into the given text, so it lasts only as long as that text; a text of
// blanks gives an empty view.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The key length after the second ',': leading decimal digits after blanks, modulo 256.
std::uint8_t parse_key_length(const char* after_second_comma) {
    const char* p = after_second_comma;
    while (*p == ' ' || *p == '\t') ++p;
    unsigned value = 0;
    // Reducing at each digit keeps a long number from overflowing: "258" goes 2, 25, then 258 %
    // 256 = 2. No digits give 0.
    for (; *p >= '0' && *p <= '9'; ++p) value = (value * 10 + unsigned(*p - '0')) % 256;
    return static_cast<std::uint8_t>(value);
}

command_tree_node* checked(command_tree_node* node) {
    if (node == nullptr) throw fatal_line{"cannot make a node"};
    return node;
}

std::string_view checked_name(std::string_view name) {
    // Runs before the node is made, so an overlong name never enters the tree.
    if (name.size() > command_name_max) throw fatal_line{"name over 19 characters"};
    return name;
}

// Walks one pattern from the root, making its nodes; returns the node the line binds.
command_tree_node* walk_pattern(char* pattern) {
    // One slot above the limit lets a sixteenth word be counted and refused.
    std::array<char*, pattern_words_max + 1> words{};
    int n = split_command_words(pattern, words);
    if (n > pattern_words_max) throw fatal_line{"more than 15 pattern words"};

    command_tree_node* current = checked(get_root_node());
    // The last word gets no node of its own: "a b <x>" makes a and b and returns b. A pattern of
    // one word or none returns the root.
    for (int j = 0; j + 1 < n; ++j) {
        std::string_view word(words[j]);
        if (word.front() == '(') {
            std::size_t close = word.find(')');
            if (close == word.npos) throw fatal_line{"'(' word without ')'"};
            std::string_view inner = word.substr(1, word.size() - 2);
            command_tree_node* first = nullptr;
            command_tree_node* parent = current;
            // For "(a/b/c)" all three become children of the same parent; a is kept as the node to
            // go on from, while b and c join the pending list. Empty names are skipped, so
            // "(a//b)" gives a and b.
            while (!inner.empty()) {
                std::size_t slash = inner.find('/');
                std::string_view name = inner.substr(0, slash);
                inner = slash == inner.npos ? std::string_view() : inner.substr(slash + 1);
                if (name.empty()) continue;
                command_tree_node* alternative =
                    checked(add_child_node(parent, checked_name(name)));
                if (first == nullptr) {
                    first = alternative;
                } else if (!add_pending_alternative(alternative)) {
                    throw fatal_line{"more than 10 pending alternatives"};
                }
            }
            if (first == nullptr) throw fatal_line{"empty group"};
            first->prefix = 0;
            current = first;
        } else {
            std::int32_t prefix = 0;
            std::string_view name = word;
            if (word.front() == '[') {
                std::size_t close = word.find(']');
                if (close == word.npos) throw fatal_line{"'[' word without ']'"};
                // For "[name]" the bracket closes at index 5, so 4 characters are taken.
                name = word.substr(1, close - 1);
                prefix = 1;
            }
            checked_name(name);
            // The pending list still holds the other alternatives of a group, which decides
            // between the shared and the plain way of adding the word.
            current = pending_alternative_count() > 0
                          ? checked(add_child_node_shared(current, name))
                          : checked(add_child_node(current, name));
            current->prefix = prefix;
        }
        // A word starting with '<' ends the path, and words after it make no nodes.
        if (words[j + 1][0] == '<') break;
    }
    return current;
}

// Closes the file on every return path of the loader; unique_ptr does not call it for a null
// pointer.
struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool reset_lb_conf(const char* path) {
    std::string target(path);
    std::size_t slash = target.rfind('/');
    // The temporary file is made in the target's own directory so that rename can replace the
    // target in one step; a path without '/' uses the working directory.
    std::string temp = (slash == target.npos ? std::string() : target.substr(0, slash + 1)) +
                       "lb_conf_tmpXXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    static constexpr std::string_view line = "master disable\n";
    bool ok = fchmod(fd, 0600) == 0 && write(fd, line.data(), line.size()) == ssize_t(line.size());
    // close stands first in the expression so that the descriptor is closed even after a failed
    // write.
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path) == 0) return true;
    unlink(temp.c_str());
    return false;
}

semantics_load_result load_command_semantics_from(const char* path, const char* lb_path,
                                                  std::span<const handler_table_entry> table) {
    semantics_load_result result;
    free_command_tree();
    // The outcome is ignored: a failed reset does not stop the load.
    reset_lb_conf(lb_path);

    std::unique_ptr<FILE, file_closer> file(std::fopen(path, "r"));
    if (!file) return result;
    result.opened = true;
    // The root is made before any line is read, so a file with no patterns still leaves a tree.
    if (get_root_node() == nullptr) {
        std::fprintf(stderr, "cfgmgrd: %s: cannot make the root node\n", path);
        result.fatal = true;
        result.fatal_reason = "cannot make a node";
        return result;
    }

    char piece[piece_size];
    int line_number = 0;
    auto fail = [&](const fatal_line& fatal) {
        std::fprintf(stderr, "cfgmgrd: %s line %d: %s\n", path, line_number, fatal.reason);
        free_command_tree();
        result.fatal = true;
        result.fatal_line = line_number;
        result.fatal_reason = fatal.reason;
        // The recorded lines point at nodes that were just freed, so they are dropped too.
        result.lines.clear();
    };
    std::size_t accepted = 0;
    while (std::fgets(piece, sizeof piece, file.get()) != nullptr) {
        // Counts pieces read, not whole lines: a line of 300 characters arrives in two pieces and
        // adds 2.
        ++line_number;
        std::size_t length = std::strlen(piece);
        if (std::memchr(piece, '\r', length) != nullptr) result.saw_cr = true;
        if (length == 0 || piece[length - 1] != '\n') {
            // A last line without a newline also ends up here; only a further character proves
            // that the piece was cut, and it is put back for the next read.
            int next = std::fgetc(file.get());
            if (next != EOF) {
                result.saw_cut_piece = true;
                std::ungetc(next, file.get());
            }
        }
        // Must come before the comma test, or a '#' line without a comma would end the load.
        if (piece[0] == '#') continue;

        char* first_comma = std::strchr(piece, ',');
        // An empty line counts here as well. reached_end is not set, so a caller can tell this
        // stop from a full read.
        if (first_comma == nullptr) {
            clear_pending_alternatives();
            return result;
        }
        char* second_comma = std::strchr(first_comma + 1, ',');
        try {
            semantics_line line;
            line.line_number = line_number;
            line.key_length = second_comma != nullptr ? parse_key_length(second_comma + 1) : 0;
            // Without a second comma the field runs to the end of the piece, newline included,
            // which the trim removes.
            std::string_view free_field =
                second_comma != nullptr ? std::string_view(first_comma + 1, second_comma)
                                        : std::string_view(first_comma + 1);
            line.free_field = trim_blanks(free_field);
            *first_comma = '\0';
            // The piece now ends at the first comma, so this is the pattern alone, taken before
            // walk_pattern gets the buffer to split.
            line.pattern = piece;

            // '#' lines use no table entry, since accepted grows only after a line is bound.
            // Testing before the walk avoids making nodes that have no handler.
            if (accepted >= table.size()) throw fatal_line{"more lines than handler table entries"};
            command_tree_node* node = walk_pattern(piece);
            node->handler = table[accepted].handler;
            node->key_length = line.key_length;
            line.node = node;
            result.lines.push_back(std::move(line));
            ++accepted;
        } catch (const std::bad_alloc&) {
            fail(fatal_line{"out of memory"});
            return result;
        } catch (const fatal_line& fatal) {
            fail(fatal);
            return result;
        }
    }
    clear_pending_alternatives();
    result.reached_end = true;
    return result;
}

int load_command_semantics() {
    load_command_semantics_from(semantics_path, lb_conf_path, handler_table);
    // The root decides the result: an unreadable file or a fatal line leaves none and gives 0,
    // while a load that stopped early still gives 1.
    return command_tree_root() != nullptr ? 1 : 0;
}
