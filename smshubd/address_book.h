// The address book: contacts (name, number, description) kept in memory for the server's life,
// with the contact pages, searches and edits the request interpreter answers, the save into
// "/var/AddressBook/Address_Book" and the CSV export.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct contact_node;   // one contact name with its entries
struct contact_entry;  // one number of a contact

// The most entries the book holds.
inline constexpr int address_book_max_entries = 20000;

// Loads the groups and the address book at server start and removes the loaded files.
void init_address_book();

// The number of entries (numbers, not names) in the book.
int address_book_entry_count();

// Adds an entry; the node of its name, or nullptr with the reason in the result buffer.
contact_node* add_contact(std::string_view name, std::string_view number, std::string_view description);

// The node of a name (compared ignoring case), or nullptr ("ERROR:Key Not Found").
contact_node* find_contact(std::string_view name);

// The entry of a node with exactly this number, or nullptr.
contact_entry* find_contact_number(contact_node* node, std::string_view number);

// Deletes the entry (name, number): 1, or 0 with "ERROR:Element Not Found" when the name is
// unknown.
int delete_contact_number(std::string_view name, std::string_view number);

// Moves or changes an entry; "SUCCESS" or "ERROR:Edit Failed" in the result buffer.
void edit_contact(std::string_view old_name, std::string_view old_number, std::string_view new_name,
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

// Writes the address-book file and the groups file: "SUCCESS", or "ERROR" when the address-book
// file cannot be opened.
std::string save_address_book_files();

// Writes the CSV export of the book to the path.
void export_address_book_csv(const std::string& path);

// Deletes every entry of the name (each leaves its groups) and the name: 1, or 0 with
// "ERROR:Element Not Found" when the name does not exist.
int delete_contact(std::string_view name);

// Adds the contact's first entry (lowest number) to the named group: 1, or 0 when the contact
// does not exist or the group refuses it.
int add_contact_to_group_by_name(std::string_view group_name, std::string_view contact_name);
