// The shared objects of the address book and its groups: the contact trie's nodes and entries,
// the group records and their member cells, and the walks the groups and recipient sets use.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct contact_entry {
    std::string name;                     // the name as given when the entry was added
    std::string number;                   // compared exactly
    std::string description;
    std::unique_ptr<contact_entry> next;  // next entry of the same name, ascending by number
};

struct contact_node {
    std::string fragment;                    // what this node adds to its parent's path
    std::unique_ptr<contact_entry> entries;  // the entries of the name ending here
    std::unique_ptr<contact_node> next;      // next sibling, ordered by lower-cased first character
    std::unique_ptr<contact_node> child;     // first child
    int total = 0;                           // entries here and in the child chain's subtrees
};

struct member_cell {
    contact_entry* entry = nullptr;  // the store's entry, not a copy
    std::unique_ptr<member_cell> next;
};

struct group_record {
    std::string name;
    int count = 0;  // the number of member cells
    std::unique_ptr<member_cell> head;
    member_cell* tail = nullptr;
};

// Calls visit for every entry of the book in listing order until it returns false.
void for_each_contact_entry(const std::function<bool(contact_entry*)>& visit);

// Calls visit for every real group in list order.
void for_each_group(const std::function<void(group_record*)>& visit);

// Removes every cell of every group that points to the entry (the entry is about to go). With
// a replacement, each group that held the entry holds the replacement instead.
void remove_entry_from_groups(const contact_entry* entry, contact_entry* replacement);
inline void move_entry_group_memberships(const contact_entry* old_entry, contact_entry* new_entry) {
    remove_entry_from_groups(old_entry, new_entry);
}

// Appends the entry at the end of the group's member list, unchecked (loading).
void append_member(group_record* group, contact_entry* entry);

// Writes "%d," with the position of every group that holds the entry, then "^|^\n". The
// positions come from a table built once per save (group_positions_table).
class group_positions_table {
public:
    group_positions_table();
    ~group_positions_table();
    void write(std::FILE* out, const contact_entry* entry) const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

// The address-book and groups files: written by a save, read back by a load.
void save_address_book(std::FILE* out);
void save_groups(std::FILE* out);

// Appends the groups of the file at the path (missing: none) and returns the group of each of
// its positions from 1: null where a line names no group the list took (a name a group may not
// have, or one past the 50th), so the positions of the groups after it still hold.
std::vector<group_record*> load_groups(const std::string& path);

// Adds the entries of the address-book file at the path; each joins the groups its positions
// name, once each. Records the book refuses are skipped.
void load_address_book(const std::string& path, const std::vector<group_record*>& groups_by_position);

// Appends a group at the end of the list without the duplicate check while fewer than 50 exist;
// the group, or nullptr.
group_record* append_group(std::string_view name);

// Frees every group.
void clear_groups();

// Empties the book and the groups (every entry, node, group and cell freed; counts to 0).
void clear_address_book();
