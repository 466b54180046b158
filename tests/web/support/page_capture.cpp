/*
 * Collects what page generators print by pointing page().out at a memory stream over buffer_ and
 * size_. run() and marker() build writable words, call the renderer and return take(), which
 * starts the capture over. The page state is global, so only one object may be alive at a time.
 */
#include "page_capture.h"

#include "web/pagefill/pagefill.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

page_capture::page_capture() {
    page() = page_state{};
    page().out = open_memstream(&buffer_, &size_);
    set_default_model_info(page().model);
}

page_capture::~page_capture() {
    // The stream still writes to the buffer while closing, so the free comes after.
    std::fclose(page().out);
    std::free(buffer_);
    page() = page_state{};
}

std::string page_capture::take() {
    std::fflush(page().out);
    std::string text(buffer_, size_);
    // The next text overwrites this one from the start, and size_ follows the write position: 20
    // characters printed after 500 come back as 20.
    std::rewind(page().out);
    return text;
}

std::string page_capture::run(page_generator generator, std::string keyword,
                              const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"webscript", std::move(keyword)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> table;
    for (std::string& word : words) table.push_back(word.data());
    generator(static_cast<int>(table.size()), table.data());
    return take();
}

std::string page_capture::marker(const std::string& words) {
    std::string text = "webscript " + words;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    run_webscript(buffer.data(), "");
    return take();
}

void expect_parts(const std::string& text, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) {
        if (text.find(part) == std::string::npos) {
            ADD_FAILURE() << "missing: " << part << "\nin:\n" << text;
            return;
        }
    }
}
