// Stand-in for the groups until they are built: no groups, and nothing can be created.
#include "smshubd/groups.h"

#include "smshubd/interpreter.h"

int group_count() { return 0; }
int group_member_count(const group_record*) { return 0; }
// Returns null without setting a result text, so the buffer keeps its earlier content.
group_record* add_group(std::string_view, member_cell*) { return nullptr; }

group_record* find_group(std::string_view) {
    set_result_buffer("ERROR:Search is Insucessfull");
    return nullptr;
}

int delete_group(std::string_view, int) {
    set_result_buffer("ERROR:No elements are there in group");
    return 0;
}

// The text is both left in the result buffer and returned; remove_member returns its text without
// touching the buffer.
std::string rename_group(std::string_view, std::string_view) {
    set_result_buffer("ERROR:Group Doesnot Exist");
    return result_buffer();
}

// Takes the same refusal path as add_member_by_group_name: the text goes into the buffer and 0 is
// returned. Neither pointer is looked at, so null is accepted here.
int add_member(group_record*, contact_entry*) {
    set_result_buffer("ERROR:Group name doesnot exist");
    return 0;
}

int add_member_by_group_name(std::string_view, contact_entry*) {
    set_result_buffer("ERROR:Group name doesnot exist");
    return 0;
}

std::string remove_member(group_record*, contact_entry*) { return "ERROR:Group name doesnot exist"; }
void add_all_entries_to_group(group_record*) {}
void write_groups_page(std::FILE*, int) {}
void write_group_members_page(std::FILE*, const group_record*, int) {}
