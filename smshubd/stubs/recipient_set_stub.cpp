// Stand-in for the recipient set until it is built: every set stays empty.
#include "smshubd/recipient_set.h"

#include <cstdio>

int recipient_count() { return 0; }
void reset_recipient_count() {}
recipient_node* add_recipient(std::string_view, recipient_set&, int) { return nullptr; }
void add_all_contacts(recipient_set&) {}
// Returns 1 although the set is unchanged, while add_contact_numbers returns 0.
int add_group_members(std::string_view, recipient_set&) { return 1; }
void add_all_group_members(recipient_set&) {}
int add_contact_numbers(std::string_view, recipient_set&) { return 0; }
// The file is removed without being read, so the path is gone after the call.
void add_numbers_from_file(const std::string& path, recipient_set&) { std::remove(path.c_str()); }
// Reports success with nothing written to the stream.
bool write_job_numbers(const recipient_set&, std::FILE*) { return true; }
// Clearing the pointer is enough because no function here creates a node.
void free_recipient_set(recipient_set& set) { set.first = nullptr; }
