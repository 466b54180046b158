// The address book: a case-insensitive radix trie of contact names, each name holding its
// numbers as entries in ascending order, with the pages, searches, edits, file and CSV export.
#include "smshubd/address_book.h"

#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "smshubd/name_case.h"
#include "smshubd/numbers.h"
#include "smshubd/reply.h"
#include "smshubd/request_fields.h"
#include "smshubd/staged_file.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* address_book_dir = "/var/AddressBook";
constexpr const char* address_book_name = "Address_Book";
constexpr const char* groups_name = "groups";
constexpr const char* address_book_path = "/var/AddressBook/Address_Book";
constexpr const char* groups_path = "/var/AddressBook/groups";
constexpr const char* init_marker_path = "/var/run/init_address_book";

// The widest fields the book takes: what every buffer that reads them back can hold.
constexpr std::size_t name_max = 50;
constexpr std::size_t number_max = 49;
constexpr std::size_t description_max = 199;

// The top-level nodes (the sibling chain of the empty root).
std::unique_ptr<contact_node> top;
int entry_count = 0;
int search_total = 0;

std::unique_ptr<contact_entry> make_entry(std::string_view name, std::string_view number,
                                          std::string_view description) {
    auto entry = std::make_unique<contact_entry>();
    entry->name = name;
    entry->number = number;
    entry->description = description;
    return entry;
}

contact_node* insert_below(std::string_view name, std::unique_ptr<contact_entry> entry,
                           std::vector<contact_node*>& above);

std::unique_ptr<contact_node> make_node(std::string_view fragment, std::unique_ptr<contact_entry> entry) {
    auto node = std::make_unique<contact_node>();
    node->fragment = fragment;
    node->total = entry ? 1 : 0;
    node->entries = std::move(entry);
    return node;
}

// Inserts the entry into a node's list, ascending by number; false for an equal number.
bool add_number_entry(contact_node* node, std::unique_ptr<contact_entry>& entry) {
    std::unique_ptr<contact_entry>* link = &node->entries;
    while (*link && (*link)->number < entry->number) link = &(*link)->next;
    if (*link && (*link)->number == entry->number) {
        set_result_buffer("Duplicate Entry Exists.");
        return false;
    }
    entry->next = std::move(*link);
    *link = std::move(entry);
    return true;
}

// Every new object is made before the trie is touched, so a failed allocation leaves it as it was.
// The nodes passed on the way down count the new entry once it is in.
contact_node* insert_entry(std::string_view name, std::unique_ptr<contact_entry> entry) {
    std::vector<contact_node*> above;
    contact_node* placed = insert_below(name, std::move(entry), above);
    if (placed != nullptr) {
        for (contact_node* node : above) ++node->total;
    }
    return placed;
}

contact_node* insert_below(std::string_view name, std::unique_ptr<contact_entry> entry,
                           std::vector<contact_node*>& above) {
    std::string_view rest = name;
    std::unique_ptr<contact_node>* link = &top;
    for (;;) {
        contact_node* node = link->get();
        if (node == nullptr) {
            *link = make_node(rest, std::move(entry));
            return link->get();
        }
        std::size_t k = common_prefix_nocase(rest, node->fragment);
        if (k == 0) {
            if (sorts_before_nocase(rest[0], node->fragment[0])) {
                auto fresh = make_node(rest, std::move(entry));
                fresh->next = std::move(*link);
                *link = std::move(fresh);
                return link->get();
            }
            link = &node->next;
            continue;
        }
        if (k == node->fragment.size()) {
            if (k == rest.size()) {
                if (!add_number_entry(node, entry)) return nullptr;
                ++node->total;
                return node;
            }
            above.push_back(node);
            rest.remove_prefix(k);
            link = &node->child;
            continue;
        }
        // The name and the fragment part inside the fragment: split the node at k.
        auto tail = make_node(std::string_view(node->fragment).substr(k), nullptr);
        tail->total = node->total;
        if (k == rest.size()) {
            tail->entries = std::move(node->entries);
            tail->child = std::move(node->child);
            ++node->total;
            node->fragment.resize(k);
            node->child = std::move(tail);
            node->entries = std::move(entry);
            return node;
        }
        auto branch = make_node(rest.substr(k), std::move(entry));
        contact_node* result = branch.get();
        tail->entries = std::move(node->entries);
        tail->child = std::move(node->child);
        ++node->total;
        node->fragment.resize(k);
        if (sorts_before_nocase(branch->fragment[0], tail->fragment[0])) {
            branch->next = std::move(tail);
            node->child = std::move(branch);
        } else {
            tail->next = std::move(branch);
            node->child = std::move(tail);
        }
        return result;
    }
}

// The links from the top level down to the node of the name (the last one points to it), or
// empty when the name has no node with entries.
std::vector<std::unique_ptr<contact_node>*> path_to(std::string_view name) {
    std::vector<std::unique_ptr<contact_node>*> path;
    if (name.empty()) return path;
    std::string_view rest = name;
    std::unique_ptr<contact_node>* link = &top;
    while (*link) {
        contact_node* node = link->get();
        std::size_t k = common_prefix_nocase(rest, node->fragment);
        if (k == 0) {
            link = &node->next;
            continue;
        }
        if (k < node->fragment.size()) break;
        path.push_back(link);
        if (k == rest.size()) {
            if (node->entries) return path;
            break;
        }
        rest.remove_prefix(k);
        link = &node->child;
    }
    path.clear();
    return path;
}

// After the node at the end of the path lost its entries: a node without entries and children
// is unlinked, one with a single child is merged with it, and the same is done for the nodes
// above it that are left so, keeping every node without entries an inner node with children.
void tidy_after_removal(std::vector<std::unique_ptr<contact_node>*> path) {
    while (!path.empty()) {
        std::unique_ptr<contact_node>& link = *path.back();
        contact_node* node = link.get();
        if (node->entries) return;
        if (!node->child) {
            link = std::move(node->next);
        } else if (!node->child->next) {
            std::unique_ptr<contact_node> child = std::move(node->child);
            child->fragment.insert(0, node->fragment);
            child->next = std::move(node->next);
            link = std::move(child);
            return;
        } else {
            return;
        }
        path.pop_back();
    }
}

// Walks a chain and everything below it in listing order; false once visit asked to stop.
bool walk(contact_node* node, const std::function<bool(contact_entry*)>& visit) {
    for (; node != nullptr; node = node->next.get()) {
        for (contact_entry* e = node->entries.get(); e != nullptr; e = e->next.get()) {
            if (!visit(e)) return false;
        }
        if (!walk(node->child.get(), visit)) return false;
    }
    return true;
}

// Writes the contact records of the entries with index start .. start + 9, counting on from
// index; whole subtrees before the page are skipped by their totals. False once the page is done.
// The index one past the page of ten from start, in 64 bits so the largest start cannot wrap.
long long page_end(int start) { return static_cast<long long>(start) + 10; }

bool page_node(contact_node* node, int start, int& index, std::FILE* out);

bool page_chain(contact_node* node, int start, int& index, std::FILE* out) {
    for (; node != nullptr; node = node->next.get()) {
        if (!page_node(node, start, index, out)) return false;
    }
    return true;
}

bool page_node(contact_node* node, int start, int& index, std::FILE* out) {
    if (index + node->total < start) {
        index += node->total;
        return true;
    }
    for (contact_entry* e = node->entries.get(); e != nullptr; e = e->next.get()) {
        ++index;
        if (index >= page_end(start)) return false;
        if (index >= start) write_contact_record(out, e->name, e->number, e->description);
    }
    return page_chain(node->child.get(), start, index, out);
}

// The node of the search walk: where the collected path first begins with the whole text.
// found is false when the search cannot start (no top-level node shares the first character);
// node is nullptr when the text leaves the trie further down.
struct search_start {
    bool found = false;
    contact_node* node = nullptr;
};

search_start find_search_start(std::string_view search) {
    search_start result;
    std::string_view rest = search;
    contact_node* chain = top.get();
    bool top_level = true;
    while (!rest.empty()) {
        contact_node* node = chain;
        while (node != nullptr && fold_name_char(node->fragment[0]) != fold_name_char(rest[0])) node = node->next.get();
        if (node == nullptr) {
            result.found = !top_level;
            return result;
        }
        result.found = true;
        top_level = false;
        std::size_t k = common_prefix_nocase(rest, node->fragment);
        if (k == rest.size()) {
            result.node = node;
            return result;
        }
        if (k < node->fragment.size()) return result;
        rest.remove_prefix(k);
        chain = node->child.get();
    }
    return result;
}

void write_entry_line(std::FILE* out, const contact_entry* e) {
    std::fprintf(out, "%s^|^%s^|^%s^|^", e->name.c_str(), e->number.c_str(), e->description.c_str());
}

contact_entry* find_entry(std::string_view name, std::string_view number) {
    std::vector<std::unique_ptr<contact_node>*> path = path_to(name);
    if (path.empty()) return nullptr;
    for (contact_entry* e = (*path.back())->entries.get(); e != nullptr; e = e->next.get()) {
        if (e->number == number) return e;
    }
    return nullptr;
}

// The text of a field of a record line before the next "^|^", and the rest after it.
bool take_field(std::string_view& line, std::string_view& field) {
    token_step step = next_token(line, field_separator);
    if (!step.found) return false;
    field = step.token;
    line = step.rest;
    return true;
}

}  // namespace

void for_each_contact_entry(const std::function<bool(contact_entry*)>& visit) { walk(top.get(), visit); }

int address_book_entry_count() { return entry_count; }

bool valid_contact(std::string_view name, std::string_view number, std::string_view description) {
    if (name.empty() || number.empty() || name == "[null]") return false;
    if (name.size() > name_max || number.size() > number_max || description.size() > description_max) return false;
    for (std::string_view field : {name, number, description}) {
        // A field ending in "^|" would read back split early once its separator follows.
        if (field.find(field_separator) != std::string_view::npos || field.ends_with("^|")) return false;
        if (field.find('\0') != std::string_view::npos) return false;
    }
    // Names and numbers also stand in one-line records and in the trigger stores' item lists;
    // a description may hold line ends, which the address-book file carries.
    for (std::string_view field : {name, number}) {
        if (field.find_first_of("\r\n") != std::string_view::npos) return false;
        if (field.find(item_separator) != std::string_view::npos) return false;
    }
    return true;
}

contact_node* add_contact(std::string_view name, std::string_view number, std::string_view description) {
    if (entry_count >= address_book_max_entries) {
        set_result_buffer("Exceeded MAX Limit");
        return nullptr;
    }
    if (!valid_contact(name, number, description)) {
        set_result_buffer("ERROR:Invalid Entry");
        return nullptr;
    }
    set_result_buffer("SUCCESS");
    contact_node* node = nullptr;
    try {
        node = insert_entry(name, make_entry(name, number, description));
    } catch (const std::bad_alloc&) {
        set_result_buffer("ERROR");
        return nullptr;
    }
    if (node == nullptr) {
        set_result_buffer("ERROR:Rejected - Duplicate Entry");
        return nullptr;
    }
    ++entry_count;
    return node;
}

contact_node* find_contact(std::string_view name) {
    std::vector<std::unique_ptr<contact_node>*> path = path_to(name);
    if (path.empty()) {
        set_result_buffer("ERROR:Key Not Found");
        return nullptr;
    }
    set_result_buffer("SUCCESS");
    return path.back()->get();
}

contact_entry* find_contact_number(contact_node* node, std::string_view number) {
    if (node == nullptr) return nullptr;
    for (contact_entry* e = node->entries.get(); e != nullptr; e = e->next.get()) {
        if (e->number == number) return e;
    }
    return nullptr;
}

int delete_contact_number(std::string_view name, std::string_view number) {
    std::vector<std::unique_ptr<contact_node>*> path = path_to(name);
    if (path.empty()) {
        set_result_buffer("ERROR:Element Not Found");
        return 0;
    }
    contact_node* node = path.back()->get();
    std::unique_ptr<contact_entry>* link = &node->entries;
    while (*link && (*link)->number != number) link = &(*link)->next;
    if (!*link) return 1;
    remove_entry_from_groups(link->get(), nullptr);
    *link = std::move((*link)->next);
    --entry_count;
    for (std::unique_ptr<contact_node>* above : path) --(*above)->total;
    tidy_after_removal(std::move(path));
    return 1;
}

int delete_contact(std::string_view name) {
    std::vector<std::unique_ptr<contact_node>*> path = path_to(name);
    if (path.empty()) {
        set_result_buffer("ERROR:Element Not Found");
        return 0;
    }
    contact_node* node = path.back()->get();
    while (node->entries) {
        remove_entry_from_groups(node->entries.get(), nullptr);
        node->entries = std::move(node->entries->next);
        --entry_count;
        for (std::unique_ptr<contact_node>* above : path) --(*above)->total;
    }
    tidy_after_removal(std::move(path));
    return 1;
}

std::optional<std::string> edit_contact(std::string_view old_name, std::string_view old_number,
                                        std::string_view new_name, std::string_view new_number,
                                        std::string_view new_description) {
    contact_entry* old_entry = find_entry(old_name, old_number);
    if (old_entry == nullptr) {
        set_result_buffer("ERROR:Edit Failed");
        return std::nullopt;
    }
    if (new_name == old_name && new_number == old_number) {
        if (!valid_contact(old_entry->name, old_entry->number, new_description)) {
            set_result_buffer("ERROR:Invalid Entry");
            return std::nullopt;
        }
        old_entry->description = new_description;
        set_result_buffer("SUCCESS");
        return std::nullopt;
    }
    if (find_entry(new_name, new_number) != nullptr) {
        set_result_buffer("ERROR:Edit Failed");
        return std::nullopt;
    }
    // The old entry still counts while the new one is made, so a full book allows the edit.
    // A refused add leaves the old entry as it was and answers the add's reason.
    --entry_count;
    contact_node* node = add_contact(new_name, new_number, new_description);
    ++entry_count;
    if (node == nullptr) return std::nullopt;
    move_entry_group_memberships(old_entry, find_contact_number(node, new_number));
    // Copies: the old entry's texts go with it.
    std::string name(old_entry->name);
    const std::string number(old_entry->number);
    delete_contact_number(name, number);
    set_result_buffer("SUCCESS");
    return name;
}

void make_every_entry_a_member(group_record* group) {
    if (group == nullptr) return;
    group->head.reset();
    group->tail = nullptr;
    group->count = 0;
    for_each_contact_entry([group](contact_entry* e) {
        append_member(group, e);
        return true;
    });
}

int add_contact_to_group_by_name(std::string_view group_name, std::string_view contact_name) {
    contact_node* node = find_contact(contact_name);
    if (node == nullptr) return 0;
    return add_member_by_group_name(group_name, node->entries.get());
}

void list_contacts_page(std::FILE* out, int start) {
    int index = 0;
    page_chain(top.get(), start, index, out);
}

int search_contacts_page(std::FILE* out, std::string_view search, int start) {
    search_start from = find_search_start(search);
    if (!from.found) {
        if (start == 1) search_total = 0;
        return 0;
    }
    // Every name below the node where the path takes in the whole text begins with it, and
    // none elsewhere does: its subtree is the list of matches.
    if (from.node != nullptr) {
        int index = 0;
        page_node(from.node, start, index, out);
    }
    if (start == 1) search_total = from.node != nullptr ? from.node->total : 0;
    return 1;
}

int remembered_search_total() { return search_total; }
void set_remembered_search_total(int total) { search_total = total; }

int write_entries_with_number(std::FILE* out, std::string_view number) {
    int written = 0;
    walk(top.get(), [&](contact_entry* e) {
        if (e->number == number) {
            write_entry_line(out, e);
            std::fputc('\n', out);
            ++written;
        }
        return true;
    });
    return written;
}

void save_address_book(std::FILE* out) {
    group_positions_table positions;
    walk(top.get(), [&](contact_entry* e) {
        write_entry_line(out, e);
        positions.write(out, e);
        return true;
    });
}

std::string save_address_book_files() {
    // Both files are written whole beside the old ones; only then do they replace them, so a
    // failed save keeps the last saved book and its groups together.
    staged_file book(address_book_path);
    if (book.stream() == nullptr) return "ERROR";
    if (entry_count > 0) save_address_book(book.stream());
    if (!book.close()) return "ERROR";
    if (group_count() == 0) {
        // An old groups file would bring deleted groups back at the next start.
        if (!book.commit()) return "ERROR";
        return unlink(groups_path) == 0 || errno == ENOENT ? "SUCCESS" : "ERROR";
    }
    staged_file groups(groups_path);
    if (groups.stream() == nullptr) return "ERROR";
    save_groups(groups.stream());
    if (!groups.close() || !book.commit() || !groups.commit()) return "ERROR";
    return "SUCCESS";
}

void load_address_book(const std::string& path, const std::vector<group_record*>& groups_by_position) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::string_view rest = line;
        std::string_view name, number, text;
        if (!take_field(rest, name) || !take_field(rest, number)) continue;
        const std::string name_copy(name), number_copy(number);
        std::string description;
        std::string continued;
        if (!take_field(rest, text)) {
            // The description holds line ends: it goes on until a line holding the separator.
            description.assign(rest);
            description += '\n';
            bool ended = false;
            while (std::getline(in, continued)) {
                rest = continued;
                if (take_field(rest, text)) {
                    description += text;
                    ended = true;
                    break;
                }
                description += continued;
                description += '\n';
            }
            if (!ended) rest = {};
        } else {
            description.assign(text);
        }
        contact_node* node = add_contact(name_copy, number_copy, description);
        if (node == nullptr) continue;
        contact_entry* entry = find_contact_number(node, number_copy);
        std::string_view positions;
        if (entry == nullptr || !take_field(rest, positions)) continue;
        std::set<int> applied;  // a position named twice makes one membership
        while (!positions.empty()) {
            std::size_t comma = positions.find(',');
            int position = clamped_atoi(positions.substr(0, comma));
            if (position >= 1 && static_cast<std::size_t>(position) <= groups_by_position.size() &&
                applied.insert(position).second) {
                append_member(groups_by_position[static_cast<std::size_t>(position) - 1], entry);
            }
            if (comma == std::string_view::npos) break;
            positions.remove_prefix(comma + 1);
        }
    }
}

void init_address_book() {
    load_address_book(address_book_path, load_groups(groups_path));
    // The loaded files stay until the next save replaces them, so the book survives any number
    // of restarts; anything else in the directory (a temporary an interrupted save left) goes.
    // The directory is not reached through a link, and nothing is removed when it cannot be opened.
    int dir_fd = open(address_book_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (DIR* dir = dir_fd >= 0 ? fdopendir(dir_fd) : nullptr) {
        while (dirent* d = readdir(dir)) {
            std::string_view name = d->d_name;
            if (name.starts_with('.') || name == address_book_name || name == groups_name) continue;
            struct stat st {};
            if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
                unlinkat(dirfd(dir), d->d_name, 0);
            }
        }
        closedir(dir);
    } else if (dir_fd >= 0) {
        close(dir_fd);
    }
    unlink(init_marker_path);
}

bool export_address_book_csv(const std::string& path) {
    staged_file out(path);
    if (out.stream() == nullptr) return false;
    std::fprintf(out.stream(), "%s,%s,%s,%s\r\n", "Firstname", "Lastname", "Description", "Phone-Number");
    walk(top.get(), [&](contact_entry* e) {
        std::size_t blank = e->name.find(' ');
        std::string first = e->name.substr(0, blank);
        std::string last = blank == std::string::npos ? std::string() : e->name.substr(blank + 1);
        std::string description = e->description;
        for (char& c : description) {
            if (c == '\r' || c == '\n') c = ' ';
        }
        std::fprintf(out.stream(), "%s,%s,%s,%s\r\n", first.c_str(), last.c_str(), description.c_str(),
                     e->number.c_str());
        return true;
    });
    return out.commit();
}

void clear_address_book() {
    clear_groups();
    // Chains are freed iteratively so a long sibling chain does not recurse deeply.
    while (top) top = std::move(top->next);
    entry_count = 0;
    search_total = 0;
}
