// The command tree: one node per command word at one place of a command path.
//
// A semantics line with a group shares one node as the first child of several parents, so the
// tree is a DAG. One arena owns every node; free_command_tree releases it at once, and no node
// is ever freed on its own.
#pragma once

#include "cfgmgrd/config_handler.h"

#include <cstdint>
#include <string_view>

struct command_tree_node {
    command_tree_node* next_sibling = nullptr;
    command_tree_node* first_child = nullptr;
    config_handler handler = nullptr;  // null when no line ends on the node
    std::int32_t prefix = 0;           // 1: matches every word that begins with the name
    char name[20] = {};                // at most 19 characters
    std::uint8_t key_length = 0;       // leading words that key the journal line; < 2: none
};

inline constexpr std::size_t command_name_max = sizeof(command_tree_node::name) - 1;

// The root "ROOT", made on first use. Null only when it cannot be allocated.
command_tree_node* get_root_node();
// The root, or null while there is no tree.
const command_tree_node* command_tree_root();

// The parent's child named exactly `name` (the prefix flag plays no part), or a new node
// appended at the end of its child list. Null for a null parent, a name over 19 characters, or
// a failed allocation.
command_tree_node* add_child_node(command_tree_node* parent, std::string_view name);

// Like add_child_node, with the pending alternatives of a group: when the parent has no child
// yet, the new node becomes the first child of the parent and of every pending node (replacing
// their child lists). The pending list is emptied in both cases.
command_tree_node* add_child_node_shared(command_tree_node* parent, std::string_view name);

// The pending alternatives of groups, used while loading. Adding fails when 10 are pending.
inline constexpr int pending_alternatives_max = 10;
bool add_pending_alternative(command_tree_node* node);
int pending_alternative_count();
void clear_pending_alternatives();

// The node that serves the request: first matching sibling at each level, no backtracking;
// the deepest matched node with a handler on that path, or null. `level` is the index of the
// word compared against `first`'s sibling list.
const command_tree_node* match_command(const command_tree_node* first, const char* const* words,
                                       int count, int level = 0);

// Releases every node and clears the root.
void free_command_tree();
