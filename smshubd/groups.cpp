// The groups of address-book entries: a list of up to 50 named groups in case-insensitive order,
// each with its member cells pointing to the book's entries, and the groups file.
#include "smshubd/groups.h"

#include "smshubd/contact_store.h"
#include "smshubd/name_case.h"
#include "smshubd/reply.h"
#include "smshubd/request_fields.h"

#include <fstream>
#include <iostream>
#include <list>
#include <unordered_map>
#include <vector>

namespace {

constexpr int max_groups = 50;
constexpr std::size_t max_group_name = 50;

// The real groups in list order; a group's position is its place here, from 1.
std::list<std::unique_ptr<group_record>> groups;

std::list<std::unique_ptr<group_record>>::iterator find_named(std::string_view name) {
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        if (names_equal_nocase((*it)->name, name)) return it;
    }
    return groups.end();
}

// Takes over a member list: the record's head, tail and count follow it.
void take_members(group_record* group, std::unique_ptr<member_cell> members) {
    // Assigning the head frees the cells the record held before. The tail and count are then
    // rebuilt by walking the new chain, so callers need not supply them.
    group->head = std::move(members);
    group->tail = nullptr;
    group->count = 0;
    for (member_cell* c = group->head.get(); c != nullptr; c = c->next.get()) {
        group->tail = c;
        ++group->count;
    }
}

// A name the groups file, the group pages and the trigger stores' group lists can carry back:
// at most 50 bytes, no line end, NUL, separator or item separator, and not the lists' empty
// marker. The empty name is the list head's and is refused as existing.
bool valid_group_name(std::string_view name) {
    if (name.size() > max_group_name || name == "[null]") return false;
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    if (name.find(field_separator) != std::string_view::npos || name.ends_with("^|")) return false;
    return name.find(item_separator) == std::string_view::npos;
}

group_record* insert_group(std::string_view name, std::unique_ptr<member_cell> members, int limit) {
    if (static_cast<int>(groups.size()) >= limit) return nullptr;
    if (!valid_group_name(name)) {
        set_result_buffer("ERROR:Invalid Group Name");
        return nullptr;
    }
    if (name.empty() || find_named(name) != groups.end()) {
        set_result_buffer("ERROR:Group Already exists with the name");
        return nullptr;
    }
    auto record = std::make_unique<group_record>();
    record->name = name;
    take_members(record.get(), std::move(members));
    auto at = groups.begin();
    while (at != groups.end() && compare_nocase((*at)->name, name) <= 0) ++at;
    return groups.insert(at, std::move(record))->get();
}

bool holds_member(const group_record* group, const contact_entry* entry) {
    for (const member_cell* c = group->head.get(); c != nullptr; c = c->next.get()) {
        if (c->entry == entry) return true;
    }
    return false;
}

// Adds in member order (name ignoring case, then number); false for a member already there.
// Members are the book's entries themselves, so membership is the entry's identity.
bool insert_member(group_record* group, contact_entry* entry) {
    if (holds_member(group, entry)) return false;
    std::unique_ptr<member_cell>* link = &group->head;
    for (; *link; link = &(*link)->next) {
        const contact_entry* e = (*link)->entry;
        int order = compare_nocase(e->name, entry->name);
        if (order > 0 || (order == 0 && e->number > entry->number)) break;
    }
    auto cell = std::make_unique<member_cell>();
    cell->entry = entry;
    cell->next = std::move(*link);
    if (!cell->next) group->tail = cell.get();
    *link = std::move(cell);
    ++group->count;
    return true;
}

// Success is written first and replaced on failure. The entry is tested before the group, so when
// both are null the reply speaks of the key.
int add_member_with(group_record* group, contact_entry* entry, const char* duplicate_text) {
    set_result_buffer("SUCCESS");
    if (entry == nullptr) {
        set_result_buffer("ERROR:Key Not Found");
        return 0;
    }
    if (group == nullptr) {
        set_result_buffer("ERROR:Group name doesnot exist");
        return 0;
    }
    if (!insert_member(group, entry)) {
        set_result_buffer(duplicate_text);
        return 0;
    }
    return 1;
}

}  // namespace

void append_member(group_record* group, contact_entry* entry) {
    if (group == nullptr) return;
    auto cell = std::make_unique<member_cell>();
    cell->entry = entry;
    member_cell* added = cell.get();
    if (group->tail != nullptr) {
        group->tail->next = std::move(cell);
    } else {
        group->head = std::move(cell);
    }
    group->tail = added;
    ++group->count;
}

namespace {

// Unlinks every cell of the group that points to the entry; the number unlinked.
int unlink_entry(group_record* group, const contact_entry* entry) {
    int removed = 0;
    std::unique_ptr<member_cell>* link = &group->head;
    // The tail is set anew from each cell that stays. Removing the last of two cells leaves it on
    // the first, and removing them all leaves it null.
    group->tail = nullptr;
    while (*link) {
        // Moving next into the link detaches the rest before the old cell is freed. The link
        // itself stays put, since it now owns the next cell to be tested.
        if ((*link)->entry == entry) {
            *link = std::move((*link)->next);
            ++removed;
        } else {
            group->tail = link->get();
            link = &(*link)->next;
        }
    }
    group->count -= removed;
    return removed;
}

}  // namespace

int group_count() { return static_cast<int>(groups.size()); }

int group_member_count(const group_record* group) { return group == nullptr ? 0 : group->count; }

// Ownership of the raw member list passes here at once, so the caller must not free or use it
// again even when null comes back.
group_record* add_group(std::string_view name, member_cell* members) {
    return insert_group(name, std::unique_ptr<member_cell>(members), max_groups);
}

group_record* append_group(std::string_view name) {
    if (static_cast<int>(groups.size()) >= max_groups) return nullptr;
    auto record = std::make_unique<group_record>();
    record->name = name;
    groups.push_back(std::move(record));
    return groups.back().get();
}

// Both outcomes overwrite the result buffer. The pointer stays good while other groups come and
// go, since each record has its own allocation, but it ends with delete_group or clear_groups.
group_record* find_group(std::string_view name) {
    auto it = name.empty() ? groups.end() : find_named(name);
    if (it == groups.end()) {
        set_result_buffer("ERROR:Search is Insucessfull");
        return nullptr;
    }
    set_result_buffer("SUCCESS");
    return it->get();
}

int delete_group(std::string_view name, int) {
    if (groups.empty()) {
        set_result_buffer("ERROR:No elements are there in group");
        return 0;
    }
    auto it = name.empty() ? groups.end() : find_named(name);
    if (it == groups.end()) {
        set_result_buffer("ERROR:Element Not Found in the Group");
        return 0;
    }
    // The member cells go with the record; the entries stay in the book. A rename has moved
    // the cells to the new record before.
    groups.erase(it);
    set_result_buffer("SUCCESS");
    return 1;
}

std::string rename_group(std::string_view old_name, std::string_view new_name, std::string* renamed_from) {
    auto it = old_name.empty() ? groups.end() : find_named(old_name);
    if (it == groups.end()) {
        set_result_buffer("ERROR:Group Doesnot Exist");
        return result_buffer();
    }
    group_record* old_group = it->get();
    // The old group leaves once the new one exists, so a full list allows the rename.
    group_record* renamed = insert_group(new_name, nullptr, max_groups + 1);
    if (renamed == nullptr) return result_buffer();
    renamed->head = std::move(old_group->head);
    renamed->tail = old_group->tail;
    renamed->count = old_group->count;
    old_group->tail = nullptr;
    old_group->count = 0;
    const std::string old_copy(old_group->name);
    delete_group(old_copy, 1);
    if (renamed_from != nullptr) *renamed_from = old_copy;
    return result_buffer();
}

int add_member(group_record* group, contact_entry* entry) {
    return add_member_with(group, entry, "ERROR:Contact is already in  the group");
}

int add_member_by_group_name(std::string_view group_name, contact_entry* entry) {
    // The text find_group leaves in the result buffer is always replaced by the one from
    // add_member_with.
    group_record* group = find_group(group_name);
    return add_member_with(group, entry, "ERROR:Contact is already int the group");
}

std::string remove_member(group_record* group, contact_entry* entry) {
    if (group == nullptr) return "ERROR:Group name doesnot exist";
    if (entry == nullptr || unlink_entry(group, entry) == 0) {
        set_result_buffer("ERROR:Key is not Present");
        return result_buffer();
    }
    set_result_buffer("SUCCESS");
    return "SUCCESS";
}

// Cells hold plain pointers to entries, so one left behind after its entry is freed would dangle.
// A replacement goes only into groups that held the old entry, at its sorted place, and is skipped
// where an equal member already stands.
void remove_entry_from_groups(const contact_entry* entry, contact_entry* replacement) {
    for (auto& group : groups) {
        if (unlink_entry(group.get(), entry) > 0 && replacement != nullptr) insert_member(group.get(), replacement);
    }
}

void for_each_group(const std::function<void(group_record*)>& visit) {
    for (auto& group : groups) visit(group.get());
}

void write_groups_page(std::FILE* out, int start) {
    // In 64 bits: the window's end lies past the largest start.
    long long last = static_cast<long long>(start) / 10 * 10 + 10;
    int position = 0;
    for (auto& group : groups) {
        ++position;
        if (position > last) break;
        if (position >= start) std::fprintf(out, "%s\n", group->name.c_str());
    }
}

void write_group_members_page(std::FILE* out, const group_record* group, int start) {
    if (group == nullptr) return;
    int position = 0;
    for (const member_cell* c = group->head.get(); c != nullptr; c = c->next.get()) {
        ++position;
        if (position >= static_cast<long long>(start) + 10) break;
        if (position >= start) write_contact_record(out, c->entry->name, c->entry->number, c->entry->description);
    }
}

void save_groups(std::FILE* out) {
    for (auto& group : groups) std::fprintf(out, "%s\n", group->name.c_str());
}

std::vector<group_record*> load_groups(const std::string& path) {
    std::vector<group_record*> positions;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::cerr << line << " - " << line.size() << '\n';
        positions.push_back(valid_group_name(line) ? append_group(line) : nullptr);
    }
    return positions;
}

void clear_groups() { groups.clear(); }

struct group_positions_table::impl {
    // Keyed by the entry's address, so the table is a snapshot: it does not follow later changes
    // to the groups, and its keys mean nothing once an entry is freed.
    std::unordered_map<const contact_entry*, std::vector<int>> positions;
};

// One walk over every member list; a member listed twice in a group gives its position once.
group_positions_table::group_positions_table() : impl_(std::make_unique<impl>()) {
    int position = 0;
    for (auto& group : groups) {
        ++position;
        for (const member_cell* c = group->head.get(); c != nullptr; c = c->next.get()) {
            std::vector<int>& held = impl_->positions[c->entry];
            // Positions only rise during the walk, so a repeat can only be the last one held.
            if (held.empty() || held.back() != position) held.push_back(position);
        }
    }
}

// Defined here because destroying the unique_ptr needs the complete impl type.
group_positions_table::~group_positions_table() = default;

// An entry in groups 1 and 3 gives "1,3,^|^", and one in no group gives just the separator.
void group_positions_table::write(std::FILE* out, const contact_entry* entry) const {
    auto it = impl_->positions.find(entry);
    if (it != impl_->positions.end()) {
        for (int position : it->second) std::fprintf(out, "%d,", position);
    }
    std::fputs("^|^\n", out);
}
