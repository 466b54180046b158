// Reading a file whole and replacing a file without a reader ever seeing it half written.
//
// A replacement is written to a new temporary file made with mkstemp in the target's own
// directory and then renamed over the target, so two programs rewriting files of one directory
// never share a temporary. The target keeps its mode; a new target gets file_creation_mode().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The whole contents of a file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file_contents(const std::string& path);

// Replaces (or creates) the file with the content, through a temporary "<path>.XXXXXX" beside
// it (a leftover of a kill names its file). False when the temporary file cannot be made,
// written or renamed; the target is then unchanged and no temporary file is left.
bool replace_file_contents(const std::string& path, std::string_view content);

// The first half of replace_file_contents, for callers that replace several files together:
// the content written whole to a new temporary "<stem>XXXXXX" (the stem "<path>." unless one
// is given; it must lie in the path's directory) with the mode the file would keep (or get),
// and the temporary's name. Nothing, and no temporary left, when that fails.
std::optional<std::string> write_temporary_for(const std::string& path, std::string_view content,
                                               const std::string& stem = {});

// Replaces (or creates) the target with the bytes of the open descriptor from the offset on,
// read in chunks of at most chunk bytes; the new file gets the mode. False (target unchanged,
// no temporary left) when reading, writing or renaming fails.
bool replace_file_from(int in, long long offset, const std::string& target, mode_t mode,
                       std::size_t chunk = 8192);

// Moves a file: rename(), or a copy (keeping the mode) and unlink across file systems.
// A destination ending in '/' receives the source's file name. False on failure.
bool move_file(const std::string& from, const std::string& to);

// The directory part of a path ("." when it has none).
std::string directory_of(const std::string& path);

// Creates a temporary file in the directory of the target path with mkstemp, close-on-exec.
// Returns the descriptor and stores its name in temp_path, or -1.
int make_temporary_beside(const std::string& target, std::string& temp_path);

// The same, named "<target>.XXXXXX": for directories whose cleanup removes leftovers by name.
int make_temporary_named_after(const std::string& target, std::string& temp_path);
