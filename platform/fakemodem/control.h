// The control lines of the fake modem program, one command per line:
//   deliver <oa> <text...>     a message from the network (by the CNMI setting)
//   store <oa> <text...>       a message placed on the SIM, unread, without a notice
//   cmti <index>               a "+CMTI" notice for a stored message
//   signal <rssi> <ber>        the AT+CSQ answer
//   sequence <rssi>,<ber>...   one value per AT+CSQ, the last one staying
//   cced <dbm>                 the AT+CCED level
//   fail <prefix> <mode> [<count>]   a fault rule ("*" as prefix matches everything)
//   clear                      removes every fault rule
//   release                    lets a held answer go out
//   raw <bytes...>             bytes written to the line at once
//   quit                       ends the program
// Texts and bytes accept \xHH, \r, \n, \t and \\ escapes. Fault modes: error, cms:<n>, cme:<n>,
// silent, noprompt, noanswer, delay:<s>, hold, nook, entrytimeout:<s>, late:<s>[:<cms code>],
// and for notices short,
// emptysca, nosca, broken, double, alpha, split:<s>, interleave, nul.
#pragma once

#include "platform/fakemodem/fake_modem.h"

#include <optional>
#include <string>
#include <string_view>

// A fault rule from its control-line words; nullopt when the mode or count is not understood.
std::optional<fault> parse_fault(std::string_view prefix, std::string_view mode, std::string_view count = {});

struct control_result {
    bool quit = false;
    std::string error;                // why the line was refused; empty when it was carried out
};

control_result apply_control_line(fake_modem& modem, std::string_view line);
