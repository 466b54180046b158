// The WLAN access point's radio settings: network name, hiding, 802.11 mode, country region and
// channel, and the security mode (open, WEP, WPA-PSK, WPA2-PSK) with its keys. Keys are stored
// but never read back. Security changes reach the radio at once through the WLAN script; the
// basic settings wait for its next run.
#include "cfgmgrd/handlers.h"
#include "cfgmgrd/handlers/wlan_settings.h"
#include "cfgmgrd/handlers/wlan_subnet.h"
#include "common/config_file.h"

#include <array>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view null_word = "NULL";

struct wireless_mode {
    std::string_view word;
    const char* mode;
    const char* basic_rate;
};

constexpr std::array<wireless_mode, 3> wireless_modes = {{
    {"802.11b", "1", "3"},
    {"802.11g", "2", "351"},
    {"802.11b+g", "0", "15"},
}};

// The WEP key formats and the typed file's key slot of each; the ASCII ones are escaped for the
// driver.
struct wep_format {
    std::string_view word;
    const char* typed_slot;
    bool ascii;
};

constexpr std::array<wep_format, 4> wep_formats = {{
    {"64num", "Key1", false},
    {"64ascii", "Key2", true},
    {"128num", "Key3", false},
    {"128ascii", "Key4", true},
}};

const wep_format* wep_format_of(std::string_view word) {
    for (const wep_format& format : wep_formats) {
        if (format.word == word) return &format;
    }
    return nullptr;
}

const char* stored_reply(std::string value) {
    static std::string reply;
    reply = std::move(value);
    return reply.c_str();
}

const char* basic_settings_reply(std::string_view group, std::string_view key) {
    if (group == "basic-conf") {
        if (key == "SSID" || key == "CountryRegion") return stored_reply(wlan_value(wifi_typed_config_path, key, " "));
        if (key == "Channel") return stored_reply(wlan_value(wifi_ap_config_path, key, " "));
        if (key == "HideSSID") return wlan_value(wifi_ap_config_path, key) == "1" ? "checked" : "";
        if (key == "WirelessMode") {
            const std::string mode = wlan_value(wifi_ap_config_path, key);
            for (const wireless_mode& m : wireless_modes) {
                if (mode == m.mode) return m.word.data();
            }
        }
        return " ";
    }
    if (group == "independent-sub") {
        if (key == "wifi-ind-subnet") return wlan_value(wifi_ap_config_path, key) == "enable" ? "checked" : "";
        if (key == "wifi-ipaddr" || key == "wifi-subnet") return stored_reply(wlan_value(wifi_ap_config_path, key, " "));
    }
    return " ";
}

const char* set_basic_settings(const char* const* words, int count) {
    if (count != 8 || is_enable_disable(words[4]) != 1) return "ERROR";
    const std::string_view ssid(words[3]);
    if (ssid != null_word && (!store_typed_value("SSID", ssid) || !store_driver_value("SSID", escape_shell_chars(ssid))))
        return "ERROR";
    if (!store_driver_value("HideSSID", words[4][0] == 'd' ? "0" : "1")) return "ERROR";
    for (const wireless_mode& m : wireless_modes) {
        if (m.word == words[5] && (!store_driver_value("WirelessMode", m.mode) || !store_driver_value("BasicRate", m.basic_rate)))
            return "ERROR";
    }
    if (words[6] != null_word && !store_typed_value("CountryRegion", words[6])) return "ERROR";
    if (words[7] != null_word && !store_driver_value("Channel", words[7])) return "ERROR";
    return "SUCCESS";
}

// WEP: method, key format, key and key number. A "NULL" key keeps the one stored for the
// format, since the pages never receive a stored key to send back.
bool set_wep(const char* const* words) {
    const wep_format* format = wep_format_of(words[5]);
    const std::string_view key_number(words[7]);
    if (format == nullptr || key_number.size() != 1 || key_number[0] < '1' || key_number[0] > '4') return false;
    const std::string key = words[6] == null_word ? wlan_value(wifi_typed_config_path, format->typed_slot) : words[6];
    const std::string driver_key = format->ascii ? escape_shell_chars(key) : key;
    return store_typed_value("ap-security", "WEP") && store_driver_value("EncrypType", "WEP") &&
           store_typed_value("wep-auth-method", words[4]) && store_driver_value("AuthMode", words[4]) &&
           store_typed_value("wep-encrypt", words[5]) && store_typed_value(format->typed_slot, key) &&
           store_typed_value("wep-keyid", key_number) && store_driver_value("DefaultKeyID", key_number) &&
           store_driver_value("Key" + std::string(key_number), driver_key);
}

// WPAPSK and WPA2PSK: the cipher with the pre-shared key (and for WPA2PSK the PMK cache period),
// or the rekeying method with its interval. A "NULL" key keeps the stored one.
bool set_wpa(const char* const* words, int count) {
    const std::string_view mode(words[3]);
    const std::string_view form(words[4]);
    const bool wpa2 = mode == "WPA2PSK";
    const std::string prefix = wpa2 ? "wpa2psk-" : "wpapsk-";
    const bool cipher = form == "TKIP" || form == "AES";
    const bool rekey = form == "NONE" || form == "TIME" || form == "PKT";
    const int needed = cipher ? (wpa2 ? 7 : 6) : form == "NONE" ? 5 : 6;
    if ((!cipher && !rekey) || count < needed) return false;
    if (!store_driver_value("DefaultKeyID", "2") || !store_typed_value("ap-security", mode) ||
        !store_driver_value("AuthMode", mode))
        return false;
    if (cipher) {
        const std::string key = words[5] == null_word ? wlan_value(wifi_typed_config_path, prefix + "key") : words[5];
        return store_typed_value(prefix + "encrypt", form) && store_driver_value("EncrypType", form) &&
               store_typed_value(prefix + "key", key) && store_driver_value("WPAPSK", escape_shell_chars(key)) &&
               (!wpa2 || (store_typed_value("wpa2psk-idle", words[6]) && store_driver_value("PMKCachePeriod", words[6])));
    }
    if (!store_typed_value(prefix + "rekey-status", form) || !store_driver_value("RekeyMethod", form)) return false;
    if (form == "NONE") return true;
    return store_typed_value(prefix + (form == "TIME" ? "rekey-time" : "rekey-pkt"), words[5]) &&
           store_driver_value("RekeyInterval", words[5]);
}

bool set_security(const char* const* words, int count) {
    const std::string_view mode(words[3]);
    if (mode == "DISABLE") {
        return count == 4 && store_typed_value("ap-security", "DISABLE") && store_driver_value("EncrypType", "NONE") &&
               store_driver_value("AuthMode", "OPEN");
    }
    if (mode == "WEP") return count == 8 && set_wep(words);
    if (mode == "WPAPSK" || mode == "WPA2PSK") return count >= 5 && set_wpa(words, count);
    return false;
}

constexpr std::string_view readable_security_keys[] = {
    "ap-security",       "wep-auth-method",   "wep-encrypt",     "wep-keyid",        "wpapsk-encrypt",
    "wpapsk-rekey-time", "wpapsk-rekey-pkt",  "wpa2psk-encrypt", "wpa2psk-rekey-time", "wpa2psk-rekey-pkt",
    "wpa2psk-idle",
};

const char* security_reply(const char* const* words, int count) {
    const std::string_view key(words[3]);
    for (std::string_view readable : readable_security_keys) {
        if (key == readable) return stored_reply(wlan_value(wifi_typed_config_path, key));
    }
    if (key == "wpapsk-rekey-status" || key == "wpa2psk-rekey-status") {
        return count >= 5 && wlan_value(wifi_typed_config_path, key) == words[4] ? "checked" : "";
    }
    // Key1 to Key4, wep-key, wpapsk-key, wpa2psk-key and any other word: a stored key is never
    // sent back.
    return "";
}

}  // namespace

const char* wifi_ap_basic_config(const char* const* words, int count) {
    const std::string_view verb(words[0]);
    if (count < 3) return "ERROR";
    const std::string_view group(words[2]);
    if (verb == "get") return count == 4 ? basic_settings_reply(group, words[3]) : "ERROR";
    if (verb != "set") return "ERROR";
    if (group == "basic-conf") return set_basic_settings(words, count);
    if (group == "independent-sub") return count == 6 ? set_independent_subnet(words[3], words[4], words[5]) : "ERROR";
    return "ERROR";
}

const char* wifi_ap_security(const char* const* words, int count) {
    if (count < 4) return "ERROR";
    const std::string_view verb(words[0]);
    if (verb == "get") return security_reply(words, count);
    if (verb != "set" || !set_security(words, count)) return "ERROR";
    apply_wlan_settings();
    return "SUCCESS";
}
