#include "smshubd/name_case.h"

unsigned char fold_name_char(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool sorts_before_nocase(char a, char b) { return fold_name_char(a) < fold_name_char(b); }

std::size_t common_prefix_nocase(std::string_view a, std::string_view b) {
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && fold_name_char(a[k]) == fold_name_char(b[k])) ++k;
    return k;
}

bool names_equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && common_prefix_nocase(a, b) == a.size();
}

int compare_nocase(std::string_view a, std::string_view b) {
    std::size_t k = common_prefix_nocase(a, b);
    if (k < a.size() && k < b.size()) {
        return sorts_before_nocase(a[k], b[k]) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
