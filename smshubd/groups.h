// Groups of address-book entries: up to 50 named groups kept in memory, their member pages and
// the groups file "/var/AddressBook/groups".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct contact_entry;
struct group_record;  // one group with its member list
struct member_cell;   // one member of a group

// The number of groups.
int group_count();

// The number of members of a group.
int group_member_count(const group_record* group);

// Creates a group (with an optional member list taken over); nullptr when it cannot be made,
// with the reason in the result buffer where there is one: none at 50 groups, "ERROR:Invalid
// Group Name" for a name over 50 bytes, holding a line end, NUL, "^|^" or "]|[", ending in "^|",
// or "[null]"; "ERROR:Group Already exists with the name" for an existing or empty name.
group_record* add_group(std::string_view name, member_cell* members = nullptr);

// The group of that name (ignoring case), or nullptr ("ERROR:Search is Insucessfull").
group_record* find_group(std::string_view name);

// Deletes a group: 1, or 0 with the reason in the result buffer. Mode 0 frees the members' cells.
int delete_group(std::string_view name, int mode);

// Renames a group, with the name rules of add_group; the reply text (the result buffer). When
// renamed_from is given, a rename that took place leaves there the old name as it was stored.
std::string rename_group(std::string_view old_name, std::string_view new_name,
                         std::string* renamed_from = nullptr);

// Adds an entry to a group in member order: 1, or 0 with the reason in the result buffer.
int add_member(group_record* group, contact_entry* entry);
int add_member_by_group_name(std::string_view group_name, contact_entry* entry);

// Removes an entry from a group; the reply text.
std::string remove_member(group_record* group, contact_entry* entry);


// The group page from the group at position start: one name a line.
void write_groups_page(std::FILE* out, int start);

// The contact records of the members start to start + 9 of the group.
void write_group_members_page(std::FILE* out, const group_record* group, int start);
