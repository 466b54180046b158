// Runs page generators in process: their output captured in memory, the page state fresh for
// each test.
#pragma once

#include "web/pagefill/generators.h"
#include "web/pagefill/pagefill.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class PageCapture : public ::testing::Test {
protected:
    void SetUp() override {
        page() = page_state{};
        page().out = open_memstream(&buffer_, &size_);
    }
    void TearDown() override {
        std::fclose(page().out);
        std::free(buffer_);
        page() = page_state{};
    }

    // What the generator prints for the marker words (word 0 "webscript", word 1 the keyword).
    std::string generate(page_generator generator, std::vector<std::string> words) {
        std::vector<char*> table;
        for (std::string& word : words) table.push_back(word.data());
        table.push_back(nullptr);
        generator(static_cast<int>(words.size()), table.data());
        std::fflush(page().out);
        std::string text(buffer_, size_);
        std::rewind(page().out);
        return text;
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};
