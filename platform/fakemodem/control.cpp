#include "platform/fakemodem/control.h"

#include "platform/fakemodem/at_text.h"

#include <charconv>
#include <cstdlib>
#include <vector>

namespace {

std::optional<long> number(std::string_view text) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: an empty word, a leading '+' or trailing characters give
    // nothing. A minus sign is accepted, so callers check the range.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> seconds(std::string_view text) {
    // strtod needs a terminated string, which a view into the line does not provide.
    std::string copy(text);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // Written as a negation so that a NaN is refused along with negative values.
    if (copy.empty() || *end != '\0' || !(value >= 0)) return std::nullopt;
    return value;
}

// The next blank-separated word; text keeps what follows its one separating blank.
std::string_view next_word(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::size_t end = text.find(' ');
    std::string_view word = text.substr(0, end);
    // Without a further blank the word was the last one and the remaining text becomes empty,
    // which ends loops over words.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    return word;
}

}  // namespace

std::optional<fault> parse_fault(std::string_view prefix, std::string_view mode, std::string_view count) {
    struct name {
        const char* word;
        fault_kind kind;
        char argument;                // 'n' a code, 's' seconds, 0 none
    };
    static const name names[] = {
        {"error", fault_kind::error, 0},          {"cms", fault_kind::cms_error, 'n'},
        {"cme", fault_kind::cme_error, 'n'},      {"silent", fault_kind::silent, 0},
        {"noprompt", fault_kind::no_prompt, 0},   {"noanswer", fault_kind::no_submit_answer, 0},
        {"delay", fault_kind::delay, 's'},        {"hold", fault_kind::hold, 0},
        {"nook", fault_kind::drop_ok, 0},         {"entrytimeout", fault_kind::text_entry_timeout, 's'},
        {"short", fault_kind::short_form, 0},     {"emptysca", fault_kind::empty_sca, 0},
        {"nosca", fault_kind::no_sca, 0},         {"broken", fault_kind::broken_header, 0},
        {"double", fault_kind::double_notice, 0}, {"alpha", fault_kind::alpha, 0},
        {"split", fault_kind::split, 's'},        {"interleave", fault_kind::interleave, 0},
        {"nul", fault_kind::nul_bytes, 0},        {"late", fault_kind::late_result, 's'},
    };
    std::size_t colon = mode.find(':');
    std::string_view word = mode.substr(0, colon);
    std::string_view argument = colon == std::string_view::npos ? std::string_view{} : mode.substr(colon + 1);
    for (const name& n : names) {
        if (word != n.word || (n.argument == 0) != (colon == std::string_view::npos)) continue;
        fault rule;
        rule.prefix = prefix == "*" ? std::string{} : std::string(prefix);
        rule.kind = n.kind;
        if (n.argument == 'n') {
            auto code = number(argument);
            if (!code || *code < 0 || *code > 65535) return std::nullopt;
            rule.code = static_cast<int>(*code);
        } else if (n.kind == fault_kind::late_result) {
            // "late:<seconds>" or "late:<seconds>:<code>"
            std::size_t second = argument.find(':');
            auto s = seconds(argument.substr(0, second));
            auto code = second == std::string_view::npos ? std::optional<long>(0) : number(argument.substr(second + 1));
            if (!s || !code || *code < 0 || *code > 65535) return std::nullopt;
            rule.seconds = *s;
            rule.code = static_cast<int>(*code);
        } else if (n.argument == 's') {
            auto s = seconds(argument);
            if (!s) return std::nullopt;
            rule.seconds = *s;
        }
        if (!count.empty()) {
            auto c = number(count);
            if (!c || *c < 0 || *c > 1000000) return std::nullopt;
            rule.count = static_cast<int>(*c);
        }
        return rule;
    }
    return std::nullopt;
}

// The first member of the result is true for "quit" alone; a refusal leaves it false and carries
// its text in the second.
control_result apply_control_line(fake_modem& modem, std::string_view line) {
    // Lines that end in CR LF arrive with the CR still on them, and it would stick to the last
    // word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest = line;
    std::string_view verb = next_word(rest);
    auto refuse = [&](const char* why) { return control_result{false, std::string(why) + ": " + std::string(line)}; };

    // Empty lines and lines starting with '#' are accepted and do nothing.
    if (verb.empty() || verb.front() == '#') return {};
    if (verb == "quit") return {true, {}};
    if (verb == "deliver" || verb == "store") {
        std::string_view oa = next_word(rest);
        if (oa.empty()) return refuse("no originator");
        // Everything after the one blank behind the originator is the text, so further blanks are
        // kept; line ends can be given as escapes.
        std::string text = unescape_text(rest);
        // deliver reports success as a bool, while store gives a number that is negative on
        // failure.
        bool done = verb == "deliver" ? modem.deliver(std::string(oa), text)
                                      : modem.store(std::string(oa), text) >= 0;
        return done ? control_result{} : refuse("the SIM is full");
    }
    if (verb == "cmti") {
        auto index = number(next_word(rest));
        if (!index || *index < 0 || *index > 65535) return refuse("bad index");
        modem.notify_cmti(static_cast<int>(*index));
        return {};
    }
    if (verb == "signal") {
        auto rssi = number(next_word(rest));
        auto ber = number(next_word(rest));
        if (!rssi || !ber || *rssi < 0 || *rssi > 99 || *ber < 0 || *ber > 99) return refuse("bad signal");
        modem.set_signal(static_cast<int>(*rssi), static_cast<int>(*ber));
        return {};
    }
    if (verb == "sequence") {
        std::vector<std::pair<int, int>> values;
        // Reads pairs until the line runs out and hands them over together, so one bad pair
        // refuses the whole sequence.
        for (std::string_view pair = next_word(rest); !pair.empty(); pair = next_word(rest)) {
            std::size_t comma = pair.find(',');
            auto rssi = number(pair.substr(0, comma));
            // The second value may be left out and is then 99: "17,3 20" gives (17, 3) and (20,
            // 99).
            auto ber = comma == std::string_view::npos ? std::optional<long>(99) : number(pair.substr(comma + 1));
            if (!rssi || !ber || *rssi < 0 || *rssi > 99 || *ber < 0 || *ber > 99) return refuse("bad signal");
            values.emplace_back(static_cast<int>(*rssi), static_cast<int>(*ber));
        }
        if (values.empty()) return refuse("no values");
        modem.set_signal_sequence(std::move(values));
        return {};
    }
    if (verb == "cced") {
        auto dbm = number(next_word(rest));
        if (!dbm || *dbm < -200 || *dbm > 0) return refuse("bad level");
        modem.set_cced(static_cast<int>(*dbm));
        return {};
    }
    if (verb == "fail") {
        // Unescaped after the split, so a blank inside the prefix can be written as "\x20".
        std::string prefix = unescape_text(next_word(rest));
        std::string_view mode = next_word(rest);
        std::string_view count = next_word(rest);
        auto rule = parse_fault(prefix, mode, count);
        // An empty prefix is refused here although "*" ends up as one in the rule; words after the
        // count are refused too.
        if (prefix.empty() || !rule || !rest.empty()) return refuse("bad fault");
        modem.fail(std::move(*rule));
        return {};
    }
    if (verb == "clear") {
        modem.clear_faults();
        return {};
    }
    if (verb == "release") {
        modem.release();
        return {};
    }
    if (verb == "raw") {
        // Takes the rest of the line as it stands, blanks included, so control bytes can be sent
        // through escapes.
        modem.push_raw(unescape_text(rest));
        return {};
    }
    return refuse("unknown control line");
}
