// The routes of the configuration, installed once at boot: the static routes of the route
// table, then the default route (weighted over both WANs on a two-WAN model, plain default
// routes through the configured gateways otherwise).
#pragma once

inline constexpr const char* route_program = "/bin/route";
inline constexpr const char* ip_program = "/bin/ip";
inline constexpr const char* def_gateway_path = "/var/config/def_gateway";
inline constexpr const char* dhcpcd_conf_path = "/var/config/dhcpcd_conf";
inline constexpr const char* wan1_pppoe_conf_path = "/var/config/wan1_pppoe_conf";
inline constexpr const char* wan2_pppoe_conf_path = "/var/config/wan2_pppoe_conf";
inline constexpr const char* lb_config_path = "/var/config/lb_config";

// Adds a network route for every "static" row whose network object is found. -1 when the
// route table is missing, else 0.
int routeboot_static_routes();

// Adds a default route through the WAN1 gateway, then one through the WAN2 gateway.
void routeboot_default_gateways();

// Adds the default route of table "default" over the WANs that take a static gateway (WAN1 on
// eth0, WAN2 on eth2), each next hop with its weight when both do. -1 when neither does.
int routeboot_multipath_route();

// The whole run; the exit status (0).
int routeboot_main();
