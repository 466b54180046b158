// The login password store: salted hashes, and clear values from before hashing.
#include "common/password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PasswordHash, HashVerifiesOnlyItsOwnPassword) {
    const std::string passwords[] = {"secret", "", "with:colon^|^and$dollar", std::string(200, 'p')};
    for (const std::string& password : passwords) {
        std::string stored = hash_password(password);
        ASSERT_TRUE(is_password_hash(stored)) << stored;
        // A hash fits the delimited account files: no separator and no line break inside.
        EXPECT_EQ(stored.find_first_of(":^|\r\n"), std::string::npos) << stored;
        EXPECT_TRUE(verify_password(stored, password)) << password;
        EXPECT_FALSE(verify_password(stored, password + "x")) << password;
        EXPECT_FALSE(verify_password(stored, stored)) << password;
    }
}

TEST(PasswordHash, EachHashHasItsOwnSalt) {
    std::string first = hash_password("secret");
    std::string second = hash_password("secret");
    EXPECT_NE(first, second);
    EXPECT_TRUE(verify_password(second, "secret"));
}

TEST(PasswordHash, ClearStoredValueStillMatchesExactly) {
    struct test_case {
        std::string stored;
        std::string password;
        bool match;
    };
    const test_case cases[] = {
        {"secret", "secret", true},  {"secret", "Secret", false}, {"secret", "secre", false},
        {"secret", "secrets", false}, {"", "", false},             {"", "x", false},
        // A SHA-512 hash written by another tool is verified as a hash.
        {"$6$salt$IxDD3jeSOb5eB1CX5LBsqZFVkJdido3OUILO5Ifz5iwMuTS4XMS130MTSuDDl3aCI6WouIL9AjRbLCelDCy.g.", "password",
         true},
        {"$6$salt$IxDD3jeSOb5eB1CX5LBsqZFVkJdido3OUILO5Ifz5iwMuTS4XMS130MTSuDDl3aCI6WouIL9AjRbLCelDCy.g.", "Password",
         false},
        {"$y$j9T$broken", "x", false},
    };
    for (const test_case& c : cases) EXPECT_EQ(verify_password(c.stored, c.password), c.match) << c.stored;
}

TEST(PasswordHash, PasswordWithNulIsNotHashed) {
    EXPECT_EQ(hash_password(std::string("a\0b", 3)), "");
    EXPECT_FALSE(verify_password(hash_password("a"), std::string("a\0b", 3)));
}

}  // namespace
