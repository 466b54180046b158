// Recording fakes of the server's address book, groups and recipient set, linked into the tests
// in place of the program's stubs. Every call is logged as "name(arg, arg)"; answers come from the
// settings below.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// The calls in order, e.g. "add_contact(ann, 1, )".
extern std::vector<std::string> calls;

// Text answers by function name; a function without one answers its stub's text.
extern std::map<std::string, std::string> replies;

// Entries (name, number) the fake address book knows, and the groups it knows.
extern std::set<std::pair<std::string, std::string>> entries;
extern std::set<std::string> groups;

extern int entry_count;            // address_book_entry_count()
// The member numbers of each group, as add_group_members() adds them to the recipient set.
extern std::map<std::string, std::vector<std::string>> group_members;

// Back to the defaults: no calls, no entries, stub answers.
void reset();

// The calls whose text begins with the prefix.
std::vector<std::string> calls_of(const std::string& prefix);

}  // namespace fake
