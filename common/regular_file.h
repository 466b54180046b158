// Opening a file that another program handed over by name, only as a regular file.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

// Opens the file with the access mode (O_RDONLY, O_RDWR) when it is a regular file: a link as
// its last component is not followed, and a FIFO or device neither blocks the open nor is kept.
// The close-on-exec descriptor, or -1.
int open_regular_file(const std::string& path, int access = O_RDONLY);

// The same for a name inside an open directory, for reading; info, when given, gets the
// status of the opened file.
int open_regular_file_at(int directory, const std::string& name, struct stat* info = nullptr);
