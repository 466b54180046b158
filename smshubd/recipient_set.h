// The recipient set of one send job: the destination numbers of the job without duplicates, in
// ascending order ignoring case, with a cap on what contacts and groups may contribute.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

struct recipient_node;  // one node of the set's trie

// One job's set, owned by the job builder; free_recipient_set releases its nodes.
struct recipient_set {
    recipient_node* first = nullptr;  // the first node below the root; none for an empty set
};

// The most numbers contacts and groups may add to one job.
inline constexpr int recipient_limit = 20000;

// The longest number a job record holds: its 50 bytes always end in a zero byte.
inline constexpr std::size_t recipient_number_max = 49;

// The count of numbers added to the current job's set; reset at the start of each job.
int recipient_count();
void reset_recipient_count();

// Adds a copy of the number unless the set holds it already; the node holding it, or nullptr.
// An empty number or one over 49 bytes is refused, changing nothing; so is any number with
// unlimited 0 once the count has reached the limit.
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

// A typed number as it may enter a job: the item without one final CR, when it is at most 49
// bytes of digits, with a '+' only in front and the blanks, dots, dashes and parentheses people
// write between digits. Nothing for anything else: an empty item, a longer one (a cut would
// give another number), or one holding a quote, a control byte or any other character, which
// would either reach the modem's command line or leave a number nobody typed once the worker
// keeps only '+' and digits.
std::optional<std::string_view> typed_number(std::string_view item);

// Adds each line of the text that is a typed number (the newline removed) without the limit;
// other lines are dropped with a log line (empty ones silently).
void add_numbers_from_list(std::string_view lines, recipient_set& set);

// add_numbers_from_list over the lines of the file, then removes the file.
void add_numbers_from_file(const std::string& path, recipient_set& set);

// typed_number, with a log line (its bytes shown printable) for a line dropped that was not
// empty.
std::optional<std::string_view> accepted_typed_number(std::string_view line);

// Writes every number of the set as a 50-byte record (the number, then zero bytes), in set
// order. False when a write fails.
bool write_job_numbers(const recipient_set& set, std::FILE* job);

// Frees every node of the set; the set is empty afterwards.
void free_recipient_set(recipient_set& set);
