// Builds the command tree from the semantics file and binds each accepted line to the handler
// of the same place in the handler table.
#pragma once

#include "cfgmgrd/command_tree.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr const char* semantics_path = "/etc/cmsemantics.conf";
inline constexpr const char* lb_conf_path = "/var/config/lb_conf";

// Resets the load balancer's settings to the single line "master disable" (mode 0600, through a
// temporary file in the same directory and rename). Returns false when it cannot be written.
bool reset_lb_conf(const char* path);

// What a load did, line by line, for checks of a semantics file.
struct semantics_line {
    int line_number = 0;           // 1-based piece number in the file
    std::string pattern;           // text before the first ','
    std::string free_field;        // text between the commas, blanks trimmed
    std::uint8_t key_length = 0;
    const command_tree_node* node = nullptr;  // the node the line bound
};

struct semantics_load_result {
    bool opened = false;           // the file could be read
    bool fatal = false;            // a fatal line freed the tree
    int fatal_line = 0;
    std::string fatal_reason;
    bool reached_end = false;      // no line without ',' stopped loading early
    bool saw_cr = false;           // some piece holds a CR
    bool saw_cut_piece = false;    // some line was longer than one piece
    std::vector<semantics_line> lines;  // the accepted lines, in order
};

// The program's form: resets /var/config/lb_conf, then loads /etc/cmsemantics.conf bound to
// handler_table. Returns 1 when a tree was built, else 0.
int load_command_semantics();

// The same with the files and the table named by the caller. Any tree of an earlier load is
// freed first. Lines beyond the table, names over 19 characters, more than 15 pattern words
// and more than 10 pending alternatives are fatal lines; a fatal line writes one line to
// standard error and leaves no tree.
semantics_load_result load_command_semantics_from(const char* path, const char* lb_path,
                                                  std::span<const handler_table_entry> table);
