#include "tests/smshubd/support/fake_stores.h"

#include "smshubd/address_book.h"
#include "smshubd/groups.h"
#include "smshubd/interpreter.h"
#include "smshubd/recipient_set.h"
#include "smshubd/state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string_view>

struct contact_node {
    std::string name;
};
struct contact_entry {
    std::string name;
    std::string number;
};
struct group_record {
    std::string name;
};

namespace fake {

std::vector<std::string> calls;
std::map<std::string, std::string> replies;
std::set<std::pair<std::string, std::string>> entries;
std::set<std::string> groups;
int entry_count = 0;
std::map<std::string, std::vector<std::string>> group_members;

namespace {

// Objects handed out as pointers; a deque keeps their addresses.
std::deque<contact_node> nodes;
std::deque<contact_entry> entry_objects;
std::deque<group_record> group_objects;

std::string note(std::string_view name, std::initializer_list<std::string_view> args) {
    std::string line(name);
    line += '(';
    bool first = true;
    for (std::string_view arg : args) {
        if (!first) line += ", ";
        line += arg;
        first = false;
    }
    line += ')';
    calls.push_back(line);
    return std::string(name);
}

std::string answer(const std::string& name, std::string_view fallback) {
    auto it = replies.find(name);
    return it == replies.end() ? std::string(fallback) : it->second;
}

}  // namespace

void reset() {
    calls.clear();
    replies.clear();
    entries.clear();
    groups.clear();
    entry_count = 0;
    group_members.clear();
}

std::vector<std::string> calls_of(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& c : calls) {
        if (c.starts_with(prefix)) found.push_back(c);
    }
    return found;
}

}  // namespace fake

using fake::answer;
using fake::note;

// ---- address book ----

void init_address_book() { note("init_address_book", {}); }
int address_book_entry_count() { return fake::entry_count; }

contact_node* add_contact(std::string_view name, std::string_view number, std::string_view description) {
    note("add_contact", {name, number, description});
    set_result_buffer(answer("add_contact", "ERROR"));
    if (result_buffer() != "SUCCESS") return nullptr;
    fake::entries.insert({std::string(name), std::string(number)});
    return &fake::nodes.emplace_back(contact_node{std::string(name)});
}

contact_node* find_contact(std::string_view name) {
    for (const auto& [n, number] : fake::entries) {
        if (n == name) {
            set_result_buffer("SUCCESS");
            return &fake::nodes.emplace_back(contact_node{n});
        }
    }
    set_result_buffer("ERROR:Key Not Found");
    return nullptr;
}

contact_entry* find_contact_number(contact_node* node, std::string_view number) {
    if (node == nullptr || !fake::entries.count({node->name, std::string(number)})) return nullptr;
    return &fake::entry_objects.emplace_back(contact_entry{node->name, std::string(number)});
}

int delete_contact_number(std::string_view name, std::string_view number) {
    note("delete_contact_number", {name, number});
    if (find_contact(name) == nullptr) {
        set_result_buffer("ERROR:Element Not Found");
        return 0;
    }
    return 1;
}

int delete_contact(std::string_view name) {
    note("delete_contact", {name});
    bool found = false;
    for (auto it = fake::entries.begin(); it != fake::entries.end();) {
        if (it->first == name) {
            it = fake::entries.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    if (!found) set_result_buffer("ERROR:Element Not Found");
    return found ? 1 : 0;
}

int add_contact_to_group_by_name(std::string_view group_name_text, std::string_view contact_name) {
    note("add_contact_to_group_by_name", {group_name_text, contact_name});
    return 1;
}

void edit_contact(std::string_view old_name, std::string_view old_number, std::string_view new_name,
                  std::string_view new_number, std::string_view new_description) {
    note("edit_contact", {old_name, old_number, new_name, new_number, new_description});
    set_result_buffer(answer("edit_contact", "ERROR:Edit Failed"));
}

void list_contacts_page(std::FILE* out, int start) {
    note("list_contacts_page", {std::to_string(start)});
    write_contact_record(out, "ann", "1", "d");
}

int search_contacts_page(std::FILE*, std::string_view search, int start) {
    note("search_contacts_page", {search, std::to_string(start)});
    return std::stoi(answer("search_contacts_page", "0"));
}

namespace {
int search_total = 0;
}
int remembered_search_total() { return search_total; }
void set_remembered_search_total(int total) { search_total = total; }

int write_entries_with_number(std::FILE* out, std::string_view number) {
    note("write_entries_with_number", {number});
    int written = 0;
    for (const auto& [name, n] : fake::entries) {
        if (n != number) continue;
        std::fprintf(out, "%s^|^%s^|^d^|^\n", name.c_str(), n.c_str());
        ++written;
    }
    return written;
}

std::string save_address_book_files() {
    note("save_address_book_files", {});
    return answer("save_address_book_files", "SUCCESS");
}

void export_address_book_csv(const std::string& path) {
    note("export_address_book_csv", {path});
    if (std::FILE* out = std::fopen(path.c_str(), "w")) {
        std::fputs("Firstname,Lastname,Description,Phone-Number\r\n", out);
        std::fclose(out);
    }
}

// ---- groups ----

int group_count() { return static_cast<int>(fake::groups.size()); }
int group_member_count(const group_record*) { return std::stoi(answer("group_member_count", "0")); }

group_record* add_group(std::string_view name, member_cell*) {
    note("add_group", {name});
    if (answer("add_group", "") != "SUCCESS") {
        set_result_buffer("ERROR:Group Already exists with the name");
        return nullptr;
    }
    fake::groups.insert(std::string(name));
    return &fake::group_objects.emplace_back(group_record{std::string(name)});
}

group_record* find_group(std::string_view name) {
    if (!fake::groups.count(std::string(name))) {
        set_result_buffer("ERROR:Search is Insucessfull");
        return nullptr;
    }
    set_result_buffer("SUCCESS");
    return &fake::group_objects.emplace_back(group_record{std::string(name)});
}

int delete_group(std::string_view name, int mode) {
    note("delete_group", {name, std::to_string(mode)});
    return 1;
}

std::string rename_group(std::string_view old_name, std::string_view new_name) {
    note("rename_group", {old_name, new_name});
    set_result_buffer(answer("rename_group", "ERROR:Group Doesnot Exist"));
    return result_buffer();
}

namespace {
std::string group_name(const group_record* group) { return group ? group->name : "none"; }
std::string entry_text(const contact_entry* entry) {
    return entry ? entry->name + "/" + entry->number : "none";
}
}  // namespace

int add_member(group_record* group, contact_entry* entry) {
    note("add_member", {group_name(group), entry_text(entry)});
    set_result_buffer("SUCCESS");
    return 1;
}

int add_member_by_group_name(std::string_view group_name_text, contact_entry* entry) {
    note("add_member_by_group_name", {group_name_text, entry_text(entry)});
    set_result_buffer(answer("add_member_by_group_name", "SUCCESS"));
    return 1;
}

std::string remove_member(group_record* group, contact_entry* entry) {
    note("remove_member", {group_name(group), entry_text(entry)});
    return "SUCCESS";
}

void add_all_entries_to_group(group_record* group) { note("add_all_entries_to_group", {group_name(group)}); }

void write_groups_page(std::FILE* out, int start) {
    note("write_groups_page", {std::to_string(start)});
    for (const std::string& g : fake::groups) std::fprintf(out, "%s\n", g.c_str());
}

void write_group_members_page(std::FILE* out, const group_record* group, int start) {
    note("write_group_members_page", {group_name(group), std::to_string(start)});
    write_contact_record(out, "ann", "1", "d");
}

// ---- recipient set: numbers kept in ascending order ignoring case, without duplicates ----

struct recipient_node {
    std::vector<std::string> numbers;
};

namespace {

int fake_recipient_count = 0;

bool less_ignoring_case(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

int recipient_count() { return fake_recipient_count; }
void reset_recipient_count() { fake_recipient_count = 0; }

recipient_node* add_recipient(std::string_view number, recipient_set& set, int unlimited) {
    if (!unlimited && fake_recipient_count >= recipient_limit) return nullptr;
    if (set.first == nullptr) set.first = new recipient_node;
    std::vector<std::string>& numbers = set.first->numbers;
    std::string value(number);
    auto at = std::lower_bound(numbers.begin(), numbers.end(), value, less_ignoring_case);
    if (at == numbers.end() || less_ignoring_case(value, *at)) {
        numbers.insert(at, value);
        ++fake_recipient_count;
    }
    return set.first;
}

void add_all_contacts(recipient_set& set) {
    for (const auto& [name, number] : fake::entries) add_recipient(number, set, 0);
}

int add_group_members(std::string_view group, recipient_set& set) {
    if (fake_recipient_count >= recipient_limit) return 0;
    auto it = fake::group_members.find(std::string(group));
    if (it != fake::group_members.end()) {
        for (const std::string& number : it->second) add_recipient(number, set, 0);
    }
    return 1;
}

void add_all_group_members(recipient_set& set) {
    for (const auto& [group, members] : fake::group_members) add_group_members(group, set);
}

int add_contact_numbers(std::string_view name, recipient_set& set) {
    int known = 0;
    for (const auto& [n, number] : fake::entries) {
        if (n != name) continue;
        known = 1;
        add_recipient(number, set, 0);
    }
    return known;
}

void add_numbers_from_file(const std::string& path, recipient_set& set) {
    if (std::FILE* in = std::fopen(path.c_str(), "r")) {
        char line[52];
        while (std::fgets(line, sizeof line, in) != nullptr) {
            line[std::strcspn(line, "\n")] = '\0';
            add_recipient(line, set, 1);
        }
        std::fclose(in);
    }
    std::remove(path.c_str());
}

bool write_job_numbers(const recipient_set& set, std::FILE* job) {
    if (set.first == nullptr) return true;
    for (const std::string& number : set.first->numbers) {
        char record[50] = {};
        std::memcpy(record, number.data(), std::min(number.size(), sizeof record - 1));
        if (std::fwrite(record, 1, sizeof record, job) != sizeof record) return false;
    }
    return true;
}

void free_recipient_set(recipient_set& set) {
    delete set.first;
    set.first = nullptr;
}
