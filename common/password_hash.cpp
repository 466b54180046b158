#include "common/password_hash.h"

#include <crypt.h>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Compares two texts in time that depends only on their lengths, not on where they differ.
bool same_text(std::string_view a, std::string_view b) {
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= static_cast<unsigned char>(x ^ y);
    }
    return difference == 0;
}

// crypt_r of the password with the setting (a salt or a whole stored hash); empty on failure.
std::string crypt_text(std::string_view password, const std::string& setting) {
    if (password.find('\0') != std::string_view::npos) return {};
    std::string phrase(password);
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof *data);
    const char* out = crypt_r(phrase.c_str(), setting.c_str(), data.get());
    if (out == nullptr || out[0] == '*' || out[0] == '\0') return {};
    return out;
}

}  // namespace

std::string hash_password(std::string_view password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) == nullptr) return {};
    return crypt_text(password, salt);
}

bool is_password_hash(std::string_view stored) {
    return stored.starts_with("$y$") || stored.starts_with("$6$");
}

bool verify_password(std::string_view stored, std::string_view password) {
    if (stored.empty()) return false;
    if (!is_password_hash(stored)) return same_text(stored, password);
    std::string computed = crypt_text(password, std::string(stored));
    return !computed.empty() && same_text(computed, stored);
}
