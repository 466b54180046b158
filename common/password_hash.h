// Login passwords as stored in the account files: a salted crypt(3) hash (yescrypt) in the
// field where the password stands. A field that holds no hash is a clear value from before
// hashing; it is still accepted until the password is next changed, when the caller writes
// hash_password's result in its place.
#pragma once

#include <string>
#include <string_view>

// A new salted hash of the password (fresh random salt each call), or the empty text when the
// password holds a NUL or the hash cannot be made.
std::string hash_password(std::string_view password);

// True when the stored field is a hash of this library's kinds ("$y$" yescrypt, "$6$" SHA-512).
bool is_password_hash(std::string_view stored);

// True when the password matches the stored field: a hash is recomputed with the stored salt,
// a clear value compared as it stands. Both comparisons take the same time wherever the texts
// differ. False for an empty stored field.
bool verify_password(std::string_view stored, std::string_view password);
