// Paths of the per-user SMS outboxes.
#pragma once

#include <string>
#include <string_view>

// "/var/Outbox/<user>_outbox.dat"; the empty text for a user name that is empty, holds '/' or
// begins with '.', so no such name can point outside the outbox directory.
std::string user_outbox_path(std::string_view user);
