// The rows "name column2 column3" of the interface and network files, as the WLAN handler and
// the boot tool's model step write them.
#pragma once

#include <string>
#include <string_view>

// In a file of rows "name column2 column3": the row of the name gets the two columns in place;
// a name that no row has is placed as row N (N counted from 1), or appended when N is 0 or the
// file has fewer rows. Lines that are not rows of three words are kept as they stand. 0, or -1
// when the file is missing or cannot be replaced or a value is empty or holds a blank or line
// break.
int update_three_column_row(const std::string& path, std::string_view name, std::string_view column2,
                            std::string_view column3, int row_number);
