// Stand-in for the address book until it is built: an empty book that refuses every change.
#include "smshubd/address_book.h"

#include "smshubd/interpreter.h"

namespace {
// Changes only through set_remembered_search_total; the searches here leave it as it is.
int search_total = 0;
}

void init_address_book() {}
int address_book_entry_count() { return 0; }

// The error text goes into the result buffer before the null return, so a caller can report the
// buffer.
contact_node* add_contact(std::string_view, std::string_view, std::string_view) {
    set_result_buffer("ERROR");
    return nullptr;
}

contact_node* find_contact(std::string_view) {
    set_result_buffer("ERROR:Key Not Found");
    return nullptr;
}

// Unlike find_contact, this sets no result text, so the buffer still holds whatever an earlier
// call left there.
contact_entry* find_contact_number(contact_node*, std::string_view) { return nullptr; }

int delete_contact_number(std::string_view, std::string_view) {
    set_result_buffer("ERROR:Element Not Found");
    return 0;
}

void edit_contact(std::string_view, std::string_view, std::string_view, std::string_view, std::string_view) {
    set_result_buffer("ERROR:Edit Failed");
}

void list_contacts_page(std::FILE*, int) {}
int search_contacts_page(std::FILE*, std::string_view, int) { return 0; }
int remembered_search_total() { return search_total; }
void set_remembered_search_total(int total) { search_total = total; }
int write_entries_with_number(std::FILE*, std::string_view) { return 0; }
std::string save_address_book_files() { return "SUCCESS"; }

void export_address_book_csv(const std::string& path) {
    // Mode "w" empties an existing file, so the export ends up as the heading line alone. The "e"
    // keeps the descriptor from programs the process executes. If the open fails, nothing is
    // written and nothing is reported.
    if (std::FILE* out = std::fopen(path.c_str(), "we")) {
        std::fputs("Firstname,Lastname,Description,Phone-Number\r\n", out);
        std::fclose(out);
    }
}

int delete_contact(std::string_view) {
    set_result_buffer("ERROR:Element Not Found");
    return 0;
}

int add_contact_to_group_by_name(std::string_view, std::string_view) { return 0; }
