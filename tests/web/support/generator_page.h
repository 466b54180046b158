// Running "webscript" markers of the page renderer in process: the page state reset to a unit
// of the chosen kind, the printed text captured in memory.
#pragma once

#include "page_capture.h"
#include "web/pagefill/pagefill.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The kinds of unit the pages tell apart.
struct unit_kind {
    int wan_ports;
    bool wlan;
    bool wlan_subnet;  // the WLAN has a subnet of its own
};
inline constexpr unit_kind one_wan{1, false, false};
inline constexpr unit_kind two_wan{2, false, false};
inline constexpr unit_kind wlan_bridged_unit{1, true, false};
inline constexpr unit_kind wlan_subnet_unit{2, true, true};

class GeneratorPage : public ::testing::Test {
protected:
    void SetUp() override {
        capture_.emplace();
        use_unit(one_wan);
    }
    void TearDown() override { capture_.reset(); }

    void use_unit(const unit_kind& unit) {
        page().model.wan_ports = static_cast<std::uint8_t>(unit.wan_ports);
        page().model.wlan = unit.wlan ? 1 : 0;
        page().wifi_subnet_flag = unit.wlan_subnet ? 1 : 0;
    }

    // The text one marker prints (the marker's text between the '~', page arguments included).
    std::string show(const std::string& marker) {
        const std::string head = "webscript ";
        return capture_->marker(marker.starts_with(head) ? marker.substr(head.size()) : marker);
    }

    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
        return n;
    }

private:
    std::optional<page_capture> capture_;
};
