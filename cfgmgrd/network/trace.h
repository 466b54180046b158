// The traces of the rule-file and iptables modules on standard output: "module:line> text".
#pragma once

inline constexpr const char* functions_module = "cli_iptables_functions";
inline constexpr const char* fnhandlers_module = "cli_iptables_fnhandlers";

// Prints "<module>:<line>> " and the message, flushed at once.
void module_trace(const char* module, int line, const char* message);
