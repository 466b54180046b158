/*
 * Builds the argument words of iptables rules from object records that the caller has already
 * filled. A rule maker asks rule_protocols how many rules a service needs, then calls
 * append_service_match once per protocol on a fresh copy of its leading words. The target goes
 * last, so anything that must precede it belongs in those leading words or in before_target.
 */
#include "cfgmgrd/network/rule_command.h"

std::string address_mask(const network_record& network) { return network.address + "/" + network.mask; }

std::string match_port(std::string_view port) {
    std::string text(port);
    if (std::size_t dash = text.find('-'); dash != std::string::npos) text[dash] = ':';
    return text;
}

bool append_service_match(rule_args& args, const service_record& service, std::string_view protocol,
                          spi_field spi, const rule_args& before_target, std::string_view target) {
    const std::string p(protocol);
    if (protocol == "any") {
        // nothing before the target
    } else if (protocol == "tcp" || protocol == "udp") {
        args.insert(args.end(), {"-p", p, "--sport", match_port(service.source_port), "--dport",
                                 match_port(service.destination_port)});
    } else if (protocol == "icmp") {
        args.insert(args.end(), {"-p", p, "-m", "icmp", "--icmp-type", service.source_port});
    } else if (protocol == "ah" || protocol == "esp") {
        args.insert(args.end(), {"-p", p, "-m", p});
        // The destination port decides whether an SPI is matched at all, even when the SPI itself
        // is taken from the source port.
        if (service.destination_port != "0")
            args.insert(args.end(), {"--" + p + "spi",
                                     spi == spi_field::source_port ? service.source_port : service.destination_port});
    } else if (protocol == "gre") {
        // 47 is the IP protocol number of GRE.
        args.insert(args.end(), {"-p", "47"});
    } else {
        return false;
    }
    args.insert(args.end(), before_target.begin(), before_target.end());
    args.insert(args.end(), {"-j", std::string(target)});
    return true;
}

std::vector<std::string> rule_protocols(const service_record& service) {
    // One iptables rule matches a single protocol with "-p", so tcp/udp has to become two rules.
    if (service.protocol == "tcp/udp") return {"tcp", "udp"};
    return {service.protocol};
}

// Must stay equal to the size of rule_protocols less one.
int extra_rules_of(const service_record& service) { return service.protocol == "tcp/udp" ? 1 : 0; }
