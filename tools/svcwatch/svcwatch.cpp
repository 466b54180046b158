/*
 * Looks for programs in the process list and starts those that are missing. svcwatch_main makes a
 * single pass over the load balancer program, syslogd, the SMS programs and the message store, and
 * keeps nothing between runs. The checks rest on program_running, which searches the command lines
 * of all processes, so the texts given to it must match how a program was started.
 */
#include "tools/svcwatch/svcwatch.h"

#include "common/config_file.h"
#include "common/runner.h"
#include "tools/lib/quiet.h"
#include "tools/lib/row_parsers.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace {

// Runs in the background so that a program that stays up does not hold back the checks after it.
void start_in_background(const char* path) { run_command({path}, quiet(true)); }

bool enabled(const char* path, const char* key) {
    std::string value;
    return get_config_value(path, key, value) == 1 && value == "enable";
}

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// The PPPoE client of a WAN is the pppd reading that WAN's options files
// ("/var/config/wan1_normal_options", ...); its DHCP client is dhcpcd on the WAN's device.
struct wan_client {
    // Serves both as the key in the DHCP settings and as the argument of the init programs.
    const char* zone;
    const char* pppoe_conf;
    const char* pppoe_process;
    const char* dhcp_pid_file;
    const char* dhcp_process;
    // A row with this set is skipped unless the model has two WAN ports.
    bool second_wan;
};

constexpr wan_client wan_clients[] = {
    {"WAN1", "/var/run/configfiles/wan1_pppoe_conf", "/var/config/wan1_", "/var/run/dhcpc/dhcpcd-eth0.pid",
     "dhcpcd -n eth0", false},
    {"WAN2", "/var/run/configfiles/wan2_pppoe_conf", "/var/config/wan2_", "/var/run/dhcpc/dhcpcd-eth2.pid",
     "dhcpcd -n eth2", true},
};

}  // namespace

// True when the text occurs anywhere in a process's arguments, so a fragment such as "dhcpcd -n
// eth0" works as well as a full path. The grep -v drops the pipeline's own command lines, which
// hold the same text and would otherwise always match.
bool program_running(const std::string& path) {
    // The path is a positional parameter: fixed shell text, matched as a plain string.
    return run_shell("ps -e -o args= | grep -v grep | grep -F -q -- \"$1\"", {path}, quiet()) == 0;
}

void svcwatch_jobspread() {
    std::ifstream in(lb_conf_path);
    if (!in) {
        std::fputs("/var/config/lb_conf is not found\n", stderr);
        return;
    }
    std::string line;
    std::getline(in, line);
    // An empty file leaves the line empty, which gives an empty state and starts nothing.
    if (load_balancer_state(line.substr(0, 255)) == "enable" && !program_running(jobspread_path))
        start_in_background(jobspread_path);
}

void svcwatch_syslogd() {
    if (program_running(syslogd_path)) return;
    if (enabled(rsyslog_conf_path, "status")) {
        std::string host;
        get_config_value(rsyslog_conf_path, "hostip", host);
        run_command({syslogd_path, "-R", host + ":514"}, quiet());
    } else {
        // With -n syslogd stays in the foreground, so it has to be run in the background here,
        // unlike the remote case above.
        run_command({syslogd_path, "-n"}, quiet(true));
    }
}

void svcwatch_sms_services() {
    // The order matters: the helper programs are killed and the address book command has run
    // before smshubd starts. None of this happens while smshubd is up.
    if (!program_running(smshubd_path)) {
        // The web form program runs as "webform" here and as "webform.cgi" under a CGI name.
        run_command({"killall", "-9", "pagefill", "webform.cgi", "webform"}, quiet());
        run_command({"killall", "-9", "modemio"}, quiet());
        run_command({"flash", "-r", "-c", "-f", "/var/AddressBook.tar", "-d", "/dev/mtd7"});
        start_in_background(smshubd_path);
    }
    if (!program_running(smsforward_path)) start_in_background(smsforward_path);
}

void svcwatch_msgstore() {
    if (!program_running(msgstore_path)) start_in_background(msgstore_path);
}

void svcwatch_pppoe_clients(const model_record& model) {
    for (const wan_client& wan : wan_clients) {
        if (wan.second_wan && model.wan_ports != 2) continue;
        if (enabled(wan.pppoe_conf, "pppoe_status") && !program_running(wan.pppoe_process))
            run_command({"/sbin/pppoe_init", wan.zone}, quiet());
    }
}

void svcwatch_dhcp_clients(const model_record& model) {
    for (const wan_client& wan : wan_clients) {
        if (wan.second_wan && model.wan_ports != 2) continue;
        // Either sign of a client, its pid file or its process, is enough to hold back a start.
        if (enabled("/var/run/configfiles/dhcpcd_conf", wan.zone) && !file_exists(wan.dhcp_pid_file) &&
            !program_running(wan.dhcp_process))
            run_command({"/sbin/dhcpcd_init", wan.zone}, quiet());
    }
}

void svcwatch_ipsec() {
    // Returning here keeps a running pluto from being stopped by the restart below.
    if (program_running("/bin/ipsec/pluto")) return;
    run_command({"ipsec_stop"}, quiet());
    run_command({"ipsec_start"}, quiet());
}

int svcwatch_main() {
    model_record model{};
    load_model_info(model);
    svcwatch_jobspread();
    svcwatch_syslogd();
    svcwatch_sms_services();
    svcwatch_msgstore();
    return 0;
}
