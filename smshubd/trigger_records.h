// The record format of the trigger stores: a decimal byte count n, then n bytes that begin with
// "^|^" and hold the fields, each ended by "^|^". Records follow each other with nothing between.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bodies (the n bytes after each count) of the records in the text. Reading stops at a count
// that cannot be read or is not positive, at a body without its leading "^|^", and at a body cut
// short by the end of the text.
std::vector<std::string> parse_store_records(std::string_view content);

// The records of a store file, or nothing when it cannot be read.
std::optional<std::vector<std::string>> read_store_records(const std::string& path);

// The fields of a body: the texts after the leading "^|^", each ended by "^|^". A text after the
// last separator is no field.
std::vector<std::string_view> record_fields(std::string_view body);

// The items of a list field, each ended by "]|[".
std::vector<std::string_view> list_items(std::string_view list);

// A record as stored: the count of the body, then the body.
std::string encode_store_record(std::string_view body);

// The body of a record of these fields: "^|^", then every field followed by "^|^".
std::string record_body(const std::vector<std::string_view>& fields);
