// One pass over the long-running programs of the SMS side, restarting those that are not
// running. The restarted programs run on in the background after the pass.
#pragma once

#include "common/model.h"

#include <string>

inline constexpr const char* lb_conf_path = "/var/config/lb_conf";
inline constexpr const char* rsyslog_conf_path = "/var/run/configfiles/rsyslog.conf";
inline constexpr const char* jobspread_path = "/bin/jobspread";
inline constexpr const char* syslogd_path = "/sbin/syslogd";
inline constexpr const char* smshubd_path = "/bin/smshubd";
inline constexpr const char* smsforward_path = "/bin/smsforward";
inline constexpr const char* msgstore_path = "/bin/msgstore";

// True when a process whose command line holds the program's path is running.
bool program_running(const std::string& path);

// Starts the load balancer when the load-balancer line enables it and it is not running.
// A missing load-balancer file is reported on standard error.
void svcwatch_jobspread();

// Starts syslogd when it is not running: logging to the remote host on UDP port 514 when
// remote logging is enabled, else in the foreground form in the background.
void svcwatch_syslogd();

// Restarts the SMS server with everything that depends on it when it is not running, then
// the forwarder when it is not running.
void svcwatch_sms_services();

// Starts the outbox database program when it is not running.
void svcwatch_msgstore();

// Checks kept beside the pass, which does not call them: the PPPoE clients, the DHCP clients
// (WAN2 only on a two-WAN model) and the IPsec daemon.
void svcwatch_pppoe_clients(const model_record& model);
void svcwatch_dhcp_clients(const model_record& model);
void svcwatch_ipsec();

// The whole pass; the exit status (0).
int svcwatch_main();
