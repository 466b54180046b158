/*
 * Keeps the configuration command words in a tree and finds the node that serves a request. While
 * the tree is built, new nodes come from the arena and are linked by raw pointers; nodes gathered
 * as pending receive the first child made by the next shared add. Matching then only reads those
 * links. Root, pending list and arena are file-wide state without locking, and releasing the arena
 * invalidates every node pointer handed out.
 */
#include "cfgmgrd/command_tree.h"

#include <array>
#include <cstring>
#include <deque>
#include <new>

namespace {

// Owns every node; a deque keeps node addresses stable while it grows.
std::deque<command_tree_node> node_arena;
command_tree_node* root_node = nullptr;

std::array<command_tree_node*, pending_alternatives_max> pending_nodes{};
int pending_count = 0;

command_tree_node* make_node(std::string_view name) {
    // The limit of 19 leaves the last byte of the zeroed 20-byte array untouched; it is the
    // terminator strcmp and strlen rely on, as memcpy copies none.
    if (name.size() > command_name_max) return nullptr;
    try {
        command_tree_node& node = node_arena.emplace_back();
        std::memcpy(node.name, name.data(), name.size());
        return &node;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// On a miss, last holds the tail of the list, or null for an empty one, so add_child_node can
// append without a second walk.
command_tree_node* find_child(command_tree_node* parent, std::string_view name,
                              command_tree_node** last) {
    *last = nullptr;
    for (command_tree_node* child = parent->first_child; child != nullptr;
         child = child->next_sibling) {
        if (std::string_view(child->name) == name) return child;
        *last = child;
    }
    return nullptr;
}

bool node_matches(const command_tree_node& node, const char* word) {
    if (node.prefix != 0) return std::strncmp(word, node.name, std::strlen(node.name)) == 0;
    return std::strcmp(word, node.name) == 0;
}

}  // namespace

command_tree_node* get_root_node() {
    if (root_node == nullptr) root_node = make_node("ROOT");
    return root_node;
}

const command_tree_node* command_tree_root() { return root_node; }

command_tree_node* add_child_node(command_tree_node* parent, std::string_view name) {
    if (parent == nullptr) return nullptr;
    command_tree_node* last = nullptr;
    if (command_tree_node* found = find_child(parent, name, &last)) return found;
    command_tree_node* node = make_node(name);
    if (node == nullptr) return nullptr;
    if (last == nullptr) {
        parent->first_child = node;
    } else {
        last->next_sibling = node;
    }
    return node;
}

command_tree_node* add_child_node_shared(command_tree_node* parent, std::string_view name) {
    command_tree_node* node = nullptr;
    if (parent != nullptr && parent->first_child == nullptr) {
        node = make_node(name);
        if (node != nullptr) {
            parent->first_child = node;
            for (int i = 0; i < pending_count; ++i) pending_nodes[i]->first_child = node;
        }
    } else {
        node = add_child_node(parent, name);
    }
    // Runs after a failed allocation or a null parent too, so one group's alternatives never reach
    // the next group.
    clear_pending_alternatives();
    return node;
}

bool add_pending_alternative(command_tree_node* node) {
    if (pending_count >= pending_alternatives_max) return false;
    pending_nodes[pending_count++] = node;
    return true;
}

int pending_alternative_count() { return pending_count; }

void clear_pending_alternatives() {
    pending_nodes.fill(nullptr);
    pending_count = 0;
}

const command_tree_node* match_command(const command_tree_node* first, const char* const* words,
                                       int count, int level) {
    if (first == nullptr || level >= count) return nullptr;
    const command_tree_node* matched = first;
    // Sibling order decides: a prefix node "WAN" listed before an exact "WAN1" takes the word
    // "WAN1".
    while (matched != nullptr && !node_matches(*matched, words[level])) {
        matched = matched->next_sibling;
    }
    if (matched == nullptr) return nullptr;
    if (matched->first_child != nullptr) {
        if (const command_tree_node* deeper =
                match_command(matched->first_child, words, count, level + 1)) {
            return deeper;
        }
    }
    // Reached when nothing deeper has a handler. With three words and a handler only on the second
    // word's node, that node is returned and the third word stays unmatched.
    return matched->handler != nullptr ? matched : nullptr;
}

void free_command_tree() {
    root_node = nullptr;
    clear_pending_alternatives();
    node_arena.clear();
    node_arena.shrink_to_fit();
}
