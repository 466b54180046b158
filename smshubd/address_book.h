// The address book: contacts (name, number, description) kept in memory for the server's life,
// with the contact pages, searches and edits the request interpreter answers, the save into
// "/var/AddressBook/Address_Book" and the CSV export.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

struct contact_node;   // one contact name with its entries
struct contact_entry;  // one number of a contact
struct group_record;   // one group of entries

// The most entries the book holds.
inline constexpr int address_book_max_entries = 20000;

// Loads the groups and the address book at server start. The loaded files stay (a save replaces
// them); any other file of the address-book directory is removed.
void init_address_book();

// The number of entries (numbers, not names) in the book.
int address_book_entry_count();

// Whether the fields may enter the book: a name (not "[null]") of 1-50 bytes and a number of 1-49,
// a description of at most 199; no field holding the separator "^|^", ending in "^|" or holding a
// NUL; no CR, LF or item separator "]|[" in the name or number.
bool valid_contact(std::string_view name, std::string_view number, std::string_view description);

// Adds an entry; the node of its name, or nullptr with the reason in the result buffer ("Exceeded
// MAX Limit", "ERROR:Invalid Entry" for fields valid_contact refuses, the duplicate's message).
contact_node* add_contact(std::string_view name, std::string_view number, std::string_view description);

// The node of a name (compared ignoring case), or nullptr ("ERROR:Key Not Found").
contact_node* find_contact(std::string_view name);

// The entry of a node with exactly this number, or nullptr.
contact_entry* find_contact_number(contact_node* node, std::string_view number);

// Deletes the entry (name, number): 1, or 0 with "ERROR:Element Not Found" when the name is
// unknown.
int delete_contact_number(std::string_view name, std::string_view number);

// Moves or changes an entry; "SUCCESS" or the reason in the result buffer: "ERROR:Edit Failed"
// for an unknown old entry or a new one that exists, else the refused add's message. A refused
// edit changes nothing. When the entry moved to a new name or number: the old name as it was
// stored, for the caller to carry the move into the stores that name the entry.
std::optional<std::string> edit_contact(std::string_view old_name, std::string_view old_number, std::string_view new_name,
                  std::string_view new_number, std::string_view new_description);

// Writes the contact records of the entries start to start + 9 of the listing order.
void list_contacts_page(std::FILE* out, int start);

// Writes a page of the entries whose name begins with the search text. 0 when the search cannot
// start, else 1. A search from entry 1 sets the remembered search total.
int search_contacts_page(std::FILE* out, std::string_view search, int start);

// The number of matches of the last search that started at entry 1.
int remembered_search_total();
void set_remembered_search_total(int total);

// Writes a number line for every entry with exactly this number; the count written.
int write_entries_with_number(std::FILE* out, std::string_view number);

// Replaces the address-book file and the groups file (removed when there is no group) with the
// book: "SUCCESS", or "ERROR" when either cannot be written whole; the old files then stay.
std::string save_address_book_files();

// Replaces the file at the path with the CSV export of the book; false when it cannot be written
// whole (the old file then stays).
bool export_address_book_csv(const std::string& path);

// Deletes every entry of the name (each leaves its groups) and the name: 1, or 0 with
// "ERROR:Element Not Found" when the name does not exist.
int delete_contact(std::string_view name);

// The group's members become every entry of the book, once each, in listing order.
void make_every_entry_a_member(group_record* group);

// Adds the contact's first entry (lowest number) to the named group: 1, or 0 when the contact
// does not exist or the group refuses it.
int add_contact_to_group_by_name(std::string_view group_name, std::string_view contact_name);
