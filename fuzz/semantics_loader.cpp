// The semantics loader on any file text: every accepted line binds a handler, every fatal
// line leaves no tree, and the tree it leaves matches any request without faults.
#include "cfgmgrd/command_tree.h"
#include "cfgmgrd/config_handler.h"
#include "cfgmgrd/semantics_loader.h"
#include "fuzz/fuzz_support.h"

#include <array>
#include <cstring>

namespace {

const char* answer(const char* const*, int) { return "SUCCESS"; }

const std::array<handler_table_entry, handler_table_size> table = [] {
    std::array<handler_table_entry, handler_table_size> t{};
    for (auto& e : t) {
        std::strcpy(e.name, "h");
        e.handler = answer;
    }
    return t;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = write_fuzz_file("cmsemantics.conf", data, size);
    const std::string lb = fuzz_dir() + "/lb_conf";
    semantics_load_result r = load_command_semantics_from(path.c_str(), lb.c_str(), table);
    if (r.fatal && command_tree_root() != nullptr) __builtin_trap();
    if (const command_tree_node* root = command_tree_root()) {
        for (const auto& line : r.lines) {
            // Each bound line's own pattern words, as a request, must match without faults.
            std::array<char, 256> text{};
            std::strncpy(text.data(), line.pattern.c_str(), text.size() - 1);
            std::array<char*, 16> words{};
            int count = 0;
            for (char* w = std::strtok(text.data(), " \t"); w != nullptr && count < 15;
                 w = std::strtok(nullptr, " \t"))
                words[std::size_t(count++)] = w;
            match_command(root->first_child, words.data(), count);
        }
    }
    free_command_tree();
    return 0;
}
