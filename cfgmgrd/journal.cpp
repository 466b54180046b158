/*
 * Keeps the journal at one line per setting by rewriting the whole file for each change. A
 * request's words come in through record_running_config, which takes the mode from the verb and
 * passes the words on as both key and line. The rewriter reads the old text, copies what lies
 * between the matching lines, swaps or drops the matches and renames the result into place. The
 * mode in current_mode is just held for callers; the recording path derives its own from the verb.
 */
#include "cfgmgrd/journal.h"

#include "common/write_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int current_mode = journal_mode_none;

bool is_prefix_of(std::string_view word, std::string_view full) {
    return word.size() <= full.size() && full.starts_with(word);
}

// A CR or LF inside a word would break one setting into two lines, and the second could not be
// found by the key.
bool is_clean_word(const char* word) {
    return word != nullptr && std::strpbrk(word, "\r\n") == nullptr;
}

// Reads a whole file into text (replacing its content); false when it cannot be read.
bool read_whole(int fd, std::string& text) {
    struct stat st {};
    std::size_t expected = fstat(fd, &st) == 0 && st.st_size > 0 ? std::size_t(st.st_size) : 0;
    // The extra byte leaves room for the read that reports the end: a file of 100 bytes gets a
    // buffer of 101, the first read fills 100 and the next returns 0 without the buffer being
    // doubled.
    text.resize(expected + 1);
    std::size_t used = 0;
    for (;;) {
        // A read of length 0 would return 0 and pass for the end of the file, so a full buffer
        // must grow first.
        if (used == text.size()) text.resize(text.size() * 2);
        ssize_t n = read(fd, text.data() + used, text.size() - used);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        used += std::size_t(n);
    }
    text.resize(used);
    return true;
}

// Replaces the file at path by text through a mkstemp file beside it.
bool replace_file(const std::string& path, std::string_view text) {
    std::string temp = path + "_tmpXXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0600) == 0 && write_all(fd, text);
    // close() stands first so that the descriptor is closed even after a failed write, and its own
    // error also stops the rename.
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

}  // namespace

int journal_mode_for_verb(const char* verb) {
    // An empty verb is a prefix of every word and so ends here as unjournaled, which is why "get"
    // is tested first. "s" gives set, while "sets" is longer than "set" and gives none.
    if (verb == nullptr || is_prefix_of(verb, "get")) return journal_mode_none;
    if (is_prefix_of(verb, "set")) return journal_mode_set;
    if (is_prefix_of(verb, "edit")) return journal_mode_edit;
    if (is_prefix_of(verb, "del")) return journal_mode_delete;
    return journal_mode_none;
}

int current_journal_mode() { return current_mode; }
void set_current_journal_mode(int mode) { current_mode = mode; }

int record_running_config_at(const char* journal_path, std::span<const char* const> words,
                             int key_length) {
    if (words.empty()) return 1;
    int mode = journal_mode_for_verb(words[0]);
    if (mode != journal_mode_none) {
        rewrite_running_config_at(journal_path, key_length, words, words, mode);
    }
    return 1;
}

int record_running_config(std::span<const char* const> words, int key_length) {
    return record_running_config_at(running_config_path, words, key_length);
}

int rewrite_running_config_at(const char* journal_path, int key_length,
                              std::span<const char* const> key_words,
                              std::span<const char* const> line_words, int mode) {
    if (key_length < 2 || key_words.empty()) return 0;
    std::size_t key_count = std::min(std::size_t(key_length), key_words.size());
    if (!std::all_of(key_words.begin(), key_words.begin() + key_count, is_clean_word) ||
        !std::all_of(line_words.begin(), line_words.end(), is_clean_word)) {
        return 0;
    }

    bool as_set = mode == journal_mode_edit || mode == journal_mode_delete;
    std::string key = as_set ? "set" : key_words[0];
    // With the words "edit net A 1" and key length 3 the key becomes "set net A" and the new line
    // "set net A 1".
    for (std::size_t i = 1; i < key_count; ++i) (key += ' ') += key_words[i];
    std::string new_line = as_set ? "set" : key_words[0];
    for (std::size_t i = 1; i < line_words.size(); ++i) (new_line += ' ') += line_words[i];
    new_line += '\n';

    int fd = open(journal_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // Kept between rewrites: a replay rewrites the whole journal once per setting.
    static std::string journal;
    static std::string out;
    bool read_ok = read_whole(fd, journal);
    close(fd);
    if (!read_ok) return 0;

    // Lines of the key are found by searching the key and checking that it starts a line and
    // ends at a word boundary; the lines between them are copied in one piece.
    std::string_view text(journal);
    out.clear();
    bool matched = false;
    std::size_t copied_to = 0;
    for (std::size_t pos = text.find(key); pos != text.npos; pos = text.find(key, pos)) {
        std::size_t after = pos + key.size();
        bool line_start = pos == 0 || text[pos - 1] == '\n';
        // Without this test the key "set net A" would also take the line "set net AB 1".
        bool boundary = after == text.size() || text[after] == ' ' || text[after] == '\n';
        if (!line_start || !boundary) {
            ++pos;
            continue;
        }
        std::size_t end = text.find('\n', pos);
        end = end == text.npos ? text.size() : end + 1;
        out.append(text.substr(copied_to, pos - copied_to));
        if (mode != journal_mode_delete) out += new_line;
        matched = true;
        copied_to = end;
        pos = end;
    }
    out.append(text.substr(copied_to));
    // A last line without its newline gets one, so an appended line stays a line of its own.
    if (!out.empty() && out.back() != '\n') out += '\n';
    // Deleting a key that has no line leaves the text as it was, yet the file is still replaced
    // and the result is 1.
    if (!matched && mode != journal_mode_delete) out += new_line;
    return replace_file(journal_path, out) ? 1 : 0;
}

int rewrite_running_config(int key_length, std::span<const char* const> key_words,
                           std::span<const char* const> line_words, int mode) {
    return rewrite_running_config_at(running_config_path, key_length, key_words, line_words, mode);
}
