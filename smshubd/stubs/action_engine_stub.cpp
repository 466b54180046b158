// Stand-in for the action engine until it is built: no message sets anything off. The record is
// traced on stderr so that its arrival can be seen.
#include "smshubd/action_engine.h"

#include <algorithm>
#include <cstdio>
#include <string>

int process_received_sms(std::string_view record) {
    std::string sender(record.substr(0, std::min<std::size_t>(record.size(), 50)));
    std::string text(record.size() > 50 ? record.substr(50) : std::string_view{});
    std::fprintf(stderr, "smshubd: received from \"%s\": \"%s\"\n", sender.c_str(), text.c_str());
    return action_none;
}

void set_broadcast_action(std::string_view, std::string_view, std::string_view) {}
void send_broadcast_trigger(int) {}
