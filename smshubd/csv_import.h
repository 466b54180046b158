// The CSV import of the address book.
#pragma once

#include <string>

// Adds the contacts of an uploaded CSV file.
void import_address_book_csv(const std::string& path);
