// The recipient set of one send job: the destination numbers of the job without duplicates, in
// ascending order ignoring case, with a cap on what contacts and groups may contribute.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct recipient_node;  // one node of the set's trie

// One job's set, owned by the job builder; free_recipient_set releases its nodes.
struct recipient_set {
    recipient_node* first = nullptr;  // the first node below the root; none for an empty set
};

// The most numbers contacts and groups may add to one job.
inline constexpr int recipient_limit = 20000;

// The count of numbers added to the current job's set; reset at the start of each job.
int recipient_count();
void reset_recipient_count();

// Adds a copy of the number unless the set holds it already; the node holding it, or nullptr.
// With unlimited 0 it is refused, changing nothing, once the count has reached the limit.
recipient_node* add_recipient(std::string_view number, recipient_set& set, int unlimited);

// Adds every number of every contact of the address book, each subject to the limit.
void add_all_contacts(recipient_set& set);

// Adds the members of a group in member order, subject to the limit. 1 for an unknown group or
// a group without members (nothing added), 0 when the count is already at the limit.
int add_group_members(std::string_view group, recipient_set& set);

// add_group_members for every group, in list order.
void add_all_group_members(recipient_set& set);

// Adds every number of the contact of that name, subject to the limit: 1, or 0 for an unknown
// name.
int add_contact_numbers(std::string_view name, recipient_set& set);

// Adds each line of the text (at most 50 characters, the newline removed) without the limit.
void add_numbers_from_list(std::string_view lines, recipient_set& set);

// add_numbers_from_list over the lines of the file, then removes the file.
void add_numbers_from_file(const std::string& path, recipient_set& set);

// Writes every number of the set as a 50-byte record (the number, then zero bytes), in set
// order. False when a write fails.
bool write_job_numbers(const recipient_set& set, std::FILE* job);

// Frees every node of the set; the set is empty afterwards.
void free_recipient_set(recipient_set& set);
