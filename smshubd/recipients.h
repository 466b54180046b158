// The recipient set of one send job: the destination numbers without duplicates, in ascending
// order ignoring case, kept in a radix trie whose root the job builder owns.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct recipient_node {
    std::string label;                 // what this node adds to its parent's prefix
    std::string* value = nullptr;      // the whole number when one ends here
    recipient_node* next = nullptr;    // next sibling
    recipient_node* child = nullptr;   // first child
};

// The number of numbers added to the current set; 0 at the start of each job.
extern int recipient_count;

// Adds every member's number of the group, subject to the set's limit: 1, or 0 when the set is
// already full. An unknown group adds nothing.
int add_group_members(std::string_view group_name, recipient_node& set);

// Writes every number of the set as a 50-byte record (the number, then zero bytes), in set order.
void write_job_numbers(const recipient_node& set, std::FILE* job);

// Frees every node below and beside the root, not the root itself.
void free_recipient_set(recipient_node& set);
