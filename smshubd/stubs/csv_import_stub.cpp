// Stand-in for the CSV import until it is built: nothing is imported.
#include "smshubd/csv_import.h"

void import_address_book_csv(const std::string&) {}
