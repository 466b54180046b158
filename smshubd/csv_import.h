// The CSV import of the address book.
//
// The form program leaves the uploaded file at "/var/run/AddressBook.csv" and the user's column
// choice in "/var/run/csv_frmt.dat" (one decimal column number a line, 1 = first column: first
// name, last name, phone number, description). Every line is checked before any contact is
// added; a failed check sets an error marker under /var/tmp for the GUI.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* csv_format_file_path = "/var/run/csv_frmt.dat";
inline constexpr const char* csv_empty_marker_path = "/var/tmp/csv_empty_err";
inline constexpr const char* csv_invalid_marker_path = "/var/tmp/csv_lsp_err";

// The fields of one CSV line.
enum csv_field { csv_first_name, csv_last_name, csv_phone_number, csv_description, csv_field_count };

// The column of each field (1 = first column), or 0 for a field no column was chosen for.
struct csv_plan {
    std::array<int, csv_field_count> column{};
};

// The column plan of "/var/run/csv_frmt.dat" (read only as a regular file reached without a
// link); nothing when it is missing. A line that is missing or holds no number of at least 1
// (the form's -1) leaves its field unchosen.
std::optional<csv_plan> read_csv_format();

struct csv_fields {
    std::array<std::string, csv_field_count> value;
};

// The chosen columns of one line. The line end (LF, CRLF) is not part of the last column. Commas
// inside double quotes are data, the quotes are not kept, and two double quotes in a quoted value
// stand for one; a value whose kept characters then begin and end with a double quote loses
// those two. A column beyond the line's last is empty.
csv_fields parse_csv_line(std::string_view line, const csv_plan& plan);

// Replaces every LF, CR and double quote by a blank.
void blank_csv_specials(std::string& text);

// Adds the contacts of an uploaded CSV file, then empties the upload and removes the column plan
// file. The markers of an earlier import are removed first. The upload is read (and emptied)
// only when it is a regular file (a link is not followed) of at most 64 MiB. Lines end with LF
// (or CRLF), or with CR alone in a file without any LF; lines empty but for their line end are
// skipped. Nothing is added when the column plan or the file is missing, or
// when any line fails its check:
//  - a line without a first name or a phone number sets "/var/tmp/csv_empty_err";
//  - a first name or phone number that begins with a blank, a phone number longer than a
//    contact field (49 characters), or a contact the address book would refuse for its values
//    (valid_contact) sets "/var/tmp/csv_lsp_err".
// Otherwise every line whose number holds a digit (so not the header row) adds the contact
// "<first> <last>" (the first name alone without a last name, at most 49 characters) with its
// number and description (at most 199 characters), each with its line ends and double quotes
// blanked; contacts the book refuses otherwise (full, duplicate) are skipped.
void import_address_book_csv(const std::string& path);
