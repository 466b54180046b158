// Which files hold secrets, and the mode a file is created with.
//
// Files that hold secrets a peer must receive in the clear (PPP and CHAP secrets, PPPoE and
// dial-backup settings, mail, DDNS, RADIUS, WLAN and load-balancer passwords, the login stores
// and the running-configuration journal) are created with mode 0600; every other settings file
// with 0644. Files are recognised by their name wherever they lie, so a copy or a temporary
// tree of the configuration keeps the same protection. Rewrites keep a file's existing mode.
#pragma once

#include <string_view>
#include <sys/types.h>

// True when the file at this path holds secrets.
bool is_secret_file(std::string_view path);

// The mode a new file at this path is created with: 0600 for secret files, else 0644.
mode_t file_creation_mode(std::string_view path);
