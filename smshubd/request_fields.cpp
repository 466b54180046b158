#include "smshubd/request_fields.h"

token_step next_token(std::string_view text, std::string_view separator) {
    std::size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
    if (at == std::string_view::npos) return {false, {}, text};
    return {true, text.substr(0, at), text.substr(at + separator.size())};
}
