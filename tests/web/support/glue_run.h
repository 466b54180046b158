// Runs the web server's glue for one request in a test: its lock, session and activity files
// and a stand-in renderer (it prints "rendered") lie in a directory of the test.
#pragma once

#include "platform/webserver/webglue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

// What the glue printed for the request; the session file is dir + "/sessions".
inline std::string run_glue(const std::string& dir, const webglue::request& req, webglue::glue_paths paths) {
    paths.lock = dir + "/lock";
    paths.sessions = dir + "/sessions";
    paths.activity = dir + "/activity";
    paths.timeout = dir + "/timeout";
    paths.pagefill = dir + "/pagefill";
    if (std::FILE* f = std::fopen(paths.pagefill.c_str(), "w")) {
        std::fputs("#!/bin/sh\necho rendered\n", f);
        std::fclose(f);
    }
    chmod(paths.pagefill.c_str(), 0755);
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    webglue::handle(req, paths);
    return testing::internal::GetCapturedStdout();
}
