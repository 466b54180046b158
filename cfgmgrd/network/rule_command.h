// The pieces of the rule builders' iptables commands: addresses, ports and the match of a
// service by its protocol.
#pragma once

#include "cfgmgrd/network/objects.h"

#include <string>
#include <string_view>
#include <vector>

using rule_args = std::vector<std::string>;

// "address/mask" of a network object.
std::string address_mask(const network_record& network);

// A port as an iptables match takes it: a range "a-b" becomes "a:b" (iptables knows no '-'
// range in a match and would refuse the rule).
std::string match_port(std::string_view port);

// The port field that carries the SPI of an ah or esp service.
enum class spi_field { source_port, destination_port };

// Appends the match of the service for one protocol (one of tcp/udp's two halves, or the
// service's own), then the words of before_target and "-j target":
//   any: -j; tcp, udp: -p P --sport S --dport D; icmp: -p icmp -m icmp --icmp-type S;
//   ah, esp: -p P -m P, and --Pspi SPI unless the destination port is "0"; gre: -p 47.
// Nothing at all for another protocol, and false.
bool append_service_match(rule_args& args, const service_record& service, std::string_view protocol,
                          spi_field spi, const rule_args& before_target, std::string_view target);

// The protocols of the rules a service makes: "tcp" then "udp" for tcp/udp, else its own.
std::vector<std::string> rule_protocols(const service_record& service);

// 1 for a tcp/udp service (two rules a match), else 0.
int extra_rules_of(const service_record& service);
