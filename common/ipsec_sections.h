// Readers and writers of the IPsec daemon's section file and of the connection table.
//
// Section file: a section begins with a header line, "config setup" or "conn " and a connection
// name, and holds the lines after it (tab-indented key=value lines or bare words) up to the
// first line that begins with a blank, a newline or a carriage return; an empty line therefore
// ends a section. Connection table: one row per connection, ':'-separated fields, the name first;
// fields 1, 3 and 8 are switches whose text begins with 'e' when on.
//
// Files are rewritten through a temporary file beside them and rename() (file_replace.h), so a
// reader never sees half a file and the target keeps its mode. Writers refuse keys and values
// holding CR or LF (the file is then unchanged).
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* ipsec_connections_path = "/var/config/ipsec.connections";

// Search modes of ipsec_conf_get and edit modes of ipsec_conf_set.
inline constexpr int ipsec_whole_file = 1;        // get: the whole file; set: "config setup"
inline constexpr int ipsec_conn_section = 2;      // the section "conn " + name
inline constexpr int ipsec_conn_section_add = 3;  // set: the same, appended when absent

// Finds the first line that, after one optional TAB, begins with key + '=' (mode 1: anywhere
// in the file; mode 2: in the section whose header is exactly "conn " + name) and stores the
// text after '=' without the newline. Mode 2 with an empty key stores the section's first line
// without its TAB. 1 found, 2 not found (a section that begins with an empty line included),
// 0 when the file cannot be opened.
int ipsec_conf_get(const std::string& path, int mode, std::string_view name,
                   std::string_view key, std::string& value);

// Field n of the first row whose field 0 equals the name; fields 1, 3 and 8 answer "checked"
// when they begin with 'e' and the empty text otherwise; the newline is never part of a field.
// 1 when the row was found, else 0. With n = 10 it answers the number of rows whose field 1
// begins with 'e' and leaves value untouched.
int ipsec_connection_field(const std::string& path, std::string_view name, int n,
                           std::string& value);

// Sets key=value in a section (see the modes above): the first line of the key in the section
// becomes TAB key=value, or that line is added at the section's end. An empty key makes the
// value a bare line put before the section's first line unless that line already begins with
// it. Mode 3 appends "conn " + name, the line and an empty line when the section is absent.
// Only the first matching section is edited. 1 when the line was written or already in place,
// 0 otherwise (missing file, which is not created; section absent in modes 1 and 2; CR/LF).
int ipsec_conf_set(const std::string& path, int mode, std::string_view name,
                   std::string_view key, std::string_view value);

// Drops the first count lines whose first field (split at any of the delimiter characters)
// equals the name, keeping every other line. 1, or 0 when the file cannot be read or written.
int ipsec_conf_drop_lines(const std::string& path, std::string_view name,
                          std::string_view delimiters, int count);
