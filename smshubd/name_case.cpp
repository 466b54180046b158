#include "smshubd/name_case.h"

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
