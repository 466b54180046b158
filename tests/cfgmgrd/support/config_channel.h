// Requests to the configuration manager of a test's sandbox and what they left behind: the
// reply texts, the stand-ins' call records and the journal.
#pragma once

#include "cfgmgrd_daemon.h"
#include "cfgmgrd_test_support.h"

#include <string>

namespace cfgtest {

inline std::string request(const std::string& text) { return reply_text(ask_daemon(text)); }

// The calls a stand-in recorded, one line each; empty when it was never called.
inline std::string calls(const std::string& standin) {
    const std::string path = "/var/standin/" + standin + ".calls";
    return fs::exists(path) ? read_file(path) : "";
}

inline void forget_calls() { fs::remove_all("/var/standin"); }

// The journal once the daemon has finished the last request: it journals after replying, so
// one more request is answered first.
inline std::string journal_text() {
    request("get nosuch");
    return read_file("/var/config/buildrun");
}

// Replaces the journal once the daemon has finished journaling the last request.
inline void replace_journal(const std::string& text) {
    request("get nosuch");
    write_file("/var/config/buildrun", text);
}

}  // namespace cfgtest
