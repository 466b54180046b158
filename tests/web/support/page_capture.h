// The page renderer's output captured in memory, with the page state reset around a test, and
// generators called as a "webscript" marker calls them.
#pragma once

#include "web/pagefill/generators.h"

#include <cstddef>
#include <vector>
#include <string>

// Checks that the text holds each of the parts, naming the first one missing.
void expect_parts(const std::string& text, const std::vector<std::string>& parts);

class page_capture {
public:
    page_capture();
    ~page_capture();
    page_capture(const page_capture&) = delete;
    page_capture& operator=(const page_capture&) = delete;

    // What was printed since the last call.
    std::string take();

    // The output of the generator called with the words "webscript", the keyword, then the
    // arguments.
    std::string run(page_generator generator, std::string keyword, const std::vector<std::string>& arguments);

    // What the marker "webscript <words>" printed, dispatched by its keyword.
    std::string marker(const std::string& words);

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};
