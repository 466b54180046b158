// Runs "webscript" markers in process and captures what their generators print; the page state
// is reset for each capture (default model, no page arguments).
#pragma once

#include "web/pagefill/pagefill.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class page_capture {
public:
    page_capture() {
        page() = page_state{};
        set_default_model_info(page().model);
        page().out = open_memstream(&buffer_, &size_);
    }
    ~page_capture() {
        std::fclose(page().out);
        std::free(buffer_);
        page() = page_state{};
    }
    page_capture(const page_capture&) = delete;
    page_capture& operator=(const page_capture&) = delete;

    // What the marker "webscript <words>" printed.
    std::string marker(const std::string& words) {
        std::string text = "webscript " + words;
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        run_webscript(buffer.data(), "");
        std::fflush(page().out);
        std::string printed(buffer_, size_);
        std::rewind(page().out);
        std::fflush(page().out);
        size_ = 0;
        return printed;
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};
