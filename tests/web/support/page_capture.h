// The page renderer's output captured in memory, with the page state reset around a test, and
// generators called as a "webscript" marker calls them.
#pragma once

#include "web/pagefill/generators.h"

#include <cstddef>
#include <initializer_list>
#include <string>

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
    std::string run(page_generator generator, std::string keyword, std::initializer_list<std::string> arguments);

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};
