// The recipient set: a radix trie of number texts compared ignoring case, so each destination
// appears once, in ascending order.
#include "smshubd/recipient_set.h"

#include "common/file_replace.h"

#include "smshubd/address_book.h"
#include "smshubd/contact_store.h"
#include "smshubd/groups.h"
#include "smshubd/name_case.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <new>
#include <syslog.h>
#include <unistd.h>

// A node without a value is only a shared prefix: after "12" and "13" the trie holds "1" with the
// children "2" and "3". Labels are not empty, and siblings differ in their first character
// ignoring case, so a number has one branch to follow at most. next and child own their nodes, but
// deleting a node does not free them.
struct recipient_node {
    std::string label;                      // what this node adds to its parent's prefix
    std::unique_ptr<std::string> value;     // the whole number when one ends here
    recipient_node* next = nullptr;         // next sibling, ascending by lower-cased first character
    recipient_node* child = nullptr;        // first child
};

namespace {

// One counter serves the whole process, not each set. free_recipient_set leaves it alone, so it
// must be reset before another set is filled.
int count = 0;


recipient_node* make_leaf(std::string_view label, std::string_view number) {
    auto node = std::make_unique<recipient_node>();
    node->label = label;
    node->value = std::make_unique<std::string>(number);
    return node.release();
}

// Siblings are walked in the loop and only children recurse, so the depth is bounded by the length
// of the longest number, not by how many there are.
void free_chain(recipient_node* node) {
    while (node != nullptr) {
        recipient_node* next = node->next;
        free_chain(node->child);
        delete node;
        node = next;
    }
}

// Inserts the number; every new object is made before the trie is touched. added tells whether
// the number is new.
recipient_node* insert(std::string_view number, recipient_node** link, bool& added) {
    // key is the part of the number not yet matched on the way down. link is the pointer that
    // leads to the current node, so a new node goes in anywhere in a chain by one assignment.
    std::string_view key = number;
    added = false;
    for (;;) {
        recipient_node* node = *link;
        if (node == nullptr) {
            *link = make_leaf(key, number);
            added = true;
            return *link;
        }
        std::size_t p = common_prefix_nocase(key, node->label);
        if (p == 0) {
            if (sorts_before_nocase(key[0], node->label[0])) {
                recipient_node* leaf = make_leaf(key, number);
                leaf->next = node;
                *link = leaf;
                added = true;
                return leaf;
            }
            link = &node->next;
            continue;
        }
        if (p == node->label.size()) {
            if (p == key.size()) {
                if (node->value) return node;
                // A prefix node left by an earlier split becomes a number of its own, as "1" does
                // when "12" and "13" are present.
                node->value = std::make_unique<std::string>(number);
                added = true;
                return node;
            }
            key.remove_prefix(p);
            link = &node->child;
            continue;
        }
        // The key and the label part inside the label: split the node at p.
        auto rest = std::make_unique<recipient_node>();
        rest->label = node->label.substr(p);
        if (p == key.size()) {
            auto value = std::make_unique<std::string>(number);
            // Nothing from here on allocates. With "4930" stored and "49" added, rest takes "30"
            // with the old value and children, and this node becomes "49" in its old place among
            // its siblings.
            rest->value = std::move(node->value);
            rest->child = node->child;
            node->child = rest.release();
            node->label.resize(p);
            node->value = std::move(value);
            added = true;
            return node;
        }
        // Storing "145" beside "123" splits at p = 1: this node becomes "1" without a value, above
        // "23" and "45".
        recipient_node* leaf = make_leaf(key.substr(p), number);
        rest->value = std::move(node->value);
        rest->child = node->child;
        recipient_node* split = rest.release();
        if (sorts_before_nocase(leaf->label[0], split->label[0])) {
            leaf->next = split;
            node->child = leaf;
        } else {
            split->next = leaf;
            node->child = split;
        }
        node->label.resize(p);
        added = true;
        return leaf;
    }
}

bool write_chain(const recipient_node* node, std::FILE* job) {
    for (; node != nullptr; node = node->next) {
        if (node->value) {
            // add_recipient keeps numbers to 49 bytes, so the record always ends in a zero byte.
            char record[recipient_number_max + 1] = {};
            std::memcpy(record, node->value->data(), std::min(node->value->size(), recipient_number_max));
            if (std::fwrite(record, sizeof record, 1, job) != 1) return false;
        }
        if (!write_chain(node->child, job)) return false;
    }
    return true;
}

bool at_limit() { return count >= recipient_limit; }

}  // namespace

int recipient_count() { return count; }
void reset_recipient_count() { count = 0; }

recipient_node* add_recipient(std::string_view number, recipient_set& set, int unlimited) {
    if (number.size() > recipient_number_max) {
        syslog(LOG_WARNING, "a number of %zu bytes is left out of the job: a job record holds at most %zu",
               number.size(), recipient_number_max);
        return nullptr;
    }
    if ((unlimited == 0 && at_limit()) || number.empty()) return nullptr;
    bool added = false;
    recipient_node* node = nullptr;
    try {
        node = insert(number, &set.first, added);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (added) ++count;
    return node;
}

void add_all_contacts(recipient_set& set) {
    for_each_contact_entry([&set](contact_entry* e) {
        add_recipient(e->number, set, 0);
        return true;
    });
}

int add_group_members(std::string_view group, recipient_set& set) {
    group_record* record = find_group(group);
    if (record == nullptr || !record->head) return 1;
    // Only a set that is full on entry gives 0; reaching the limit partway through the loop still
    // returns 1.
    if (at_limit()) return 0;
    for (const member_cell* c = record->head.get(); c != nullptr; c = c->next.get()) {
        add_recipient(c->entry->number, set, 0);
    }
    return 1;
}

void add_all_group_members(recipient_set& set) {
    std::vector<std::string> names;
    for_each_group([&names](group_record* g) { names.push_back(g->name); });
    for (const std::string& name : names) add_group_members(name, set);
}

int add_contact_numbers(std::string_view name, recipient_set& set) {
    contact_node* node = find_contact(name);
    if (node == nullptr) return 0;
    for (const contact_entry* e = node->entries.get(); e != nullptr; e = e->next.get()) {
        add_recipient(e->number, set, 0);
    }
    return 1;
}

std::optional<std::string_view> typed_number(std::string_view item) {
    if (item.ends_with('\r')) item.remove_suffix(1);
    if (item.empty() || item.size() > recipient_number_max) return std::nullopt;
    bool digit = false;
    for (std::size_t i = 0; i < item.size(); ++i) {
        char c = item[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (!(c == '+' && i == 0) && std::string_view(" .-()").find(c) == std::string_view::npos) {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    return item;
}

std::optional<std::string_view> accepted_typed_number(std::string_view line) {
    std::optional<std::string_view> number = typed_number(line);
    if (number || line.empty() || line == "\r") return number;
    std::string shown(line.substr(0, 64));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    }
    syslog(LOG_WARNING, "typed number dropped, %zu bytes that are no phone number: %s", line.size(), shown.c_str());
    return std::nullopt;
}

void add_numbers_from_list(std::string_view lines, recipient_set& set) {
    while (!lines.empty()) {
        std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        if (std::optional<std::string_view> number = accepted_typed_number(line)) add_recipient(*number, set, 1);
    }
}

void add_numbers_from_file(const std::string& path, recipient_set& set) {
    std::optional<std::string> lines = read_file_contents(path);
    if (lines) add_numbers_from_list(*lines, set);
    unlink(path.c_str());
}

bool write_job_numbers(const recipient_set& set, std::FILE* job) { return write_chain(set.first, job); }

void free_recipient_set(recipient_set& set) {
    free_chain(set.first);
    set.first = nullptr;
}
