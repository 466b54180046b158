// Helpers for the address-book tests: a stream captured as text, the contact records of a reply
// page split into "name/number" items, an entry added, a scratch directory, and a clean book per
// test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct contact_entry;

namespace book {

// What the writer puts on a stream.
std::string captured(const std::function<void(std::FILE*)>& writer);

// "name/number" of each contact record of a reply page (the closing record is not one).
std::vector<std::string> record_items(const std::string& page);

// Adds an entry to the book and returns it (nullptr when the book refuses it).
contact_entry* added_entry(std::string_view name, std::string_view number, std::string_view description = "");

// A directory removed with its files at the end of the test.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Empties the book and the groups before and after each test.
class clean_book : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace book
