// Appliance actions: ping and traceroute through the tools script, the modem reset, saving the
// configuration to flash, rebooting and the two factory resets. They keep no settings; every
// command runs to completion before the reply except the reboot, which starts in the background
// so that the reply still goes out. The exit status of the scripts never changes the reply.
#include "cfgmgrd/handlers.h"
#include "common/runner.h"
#include "common/time_scale.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* tools_script = "/sbin/tools.sh";
constexpr const char* picture_path = "/var/config/top.jpg";
constexpr off_t picture_size_limit = 30720;
constexpr const char* web_arrow_path = "/var/xscale/Images/arrow.png";
// Holds the SMS server's process id while it writes its address book; it removes the file
// when done.
constexpr const char* save_flag_path = "/var/run/save_flag_file";

bool verb_is(const char* const* words, int count, std::string_view verb) {
    return count > 0 && verb == words[0];
}

void start_reboot() {
    run_options options;
    options.background = true;
    run_command({tools_script, "reboot"}, options);
}

void remove_web_arrow() { unlink(web_arrow_path); }

bool file_opens(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Asks the SMS server to write its address book and waits until it has: the server's pid goes
// into the flag file, SIGUSR1 tells it to save, and its removal of the file is the answer. With
// no server running nothing is signalled or awaited; a server that ends meanwhile ends the wait.
void save_handshake() {
    struct stat info {};
    if (stat(picture_path, &info) == 0 && info.st_size > picture_size_limit) unlink(picture_path);

    run_shell("pidof smshubd 1>/var/run/save_flag_file 2>/dev/null");
    run_shell("cat /var/run/save_flag_file > /var/run/save_flg_file");

    int pid = 0;
    std::FILE* flag = std::fopen(save_flag_path, "r");
    if (flag == nullptr) return;
    if (std::fscanf(flag, "%d", &pid) == 1) {
        run_shell("echo Pid-\"$1\" >> /var/run/save_flg_file", {std::to_string(pid)});
    } else {
        pid = 0;
    }
    std::fclose(flag);
    if (pid <= 0) return;

    kill(pid, SIGUSR1);
    do {
        scaled_sleep(1.0);
    } while (file_opens(save_flag_path) && !process_gone(pid));
}

void flash_save() {
    save_handshake();
    run_command({"/sbin/save"});
}

}  // namespace

const char* ping_handler(const char* const* words, int count) {
    if (count != 6 || !verb_is(words, count, "set")) return "ERROR";
    run_command({tools_script, words[1], words[2], words[3], words[4], words[5]});
    return "SUCCESS";
}

const char* traceroute_handler(const char* const* words, int count) {
    if (count < 3 || !verb_is(words, count, "set")) return "ERROR";
    run_command({tools_script, words[1], words[2]});
    return "SUCCESS";
}

const char* reset_modem(const char* const*, int) {
    run_command({"/bin/reset-modem"});
    return "SUCCESS";
}

const char* save_the_config(const char* const* words, int count) {
    if (verb_is(words, count, "set")) flash_save();
    return "SUCCESS";
}

const char* reboot_the_box(const char* const* words, int count) {
    if (verb_is(words, count, "set")) {
        remove_web_arrow();
        start_reboot();
    }
    return "SUCCESS";
}

// The SMS server keeps its address book in memory, so this save asks it to write the book
// first, as a plain save does.
const char* save_config_and_reboot(const char* const* words, int count) {
    if (verb_is(words, count, "set")) {
        remove_web_arrow();
        flash_save();
        start_reboot();
    }
    return "SUCCESS";
}

const char* restore_default_config_and_reboot(const char* const* words, int count) {
    if (verb_is(words, count, "set")) {
        remove_web_arrow();
        run_command({"/sbin/defaults_untar"});
        run_command({"/sbin/save_config"});
        start_reboot();
    }
    return "SUCCESS";
}

const char* restore_default_sms_config_and_reboot(const char* const* words, int count) {
    if (verb_is(words, count, "set")) {
        remove_web_arrow();
        run_shell("rm -rf /var/Inbox/* ;rm -rf /var/Outbox/* ; rm -f /var/AddressBook/*");
        run_command({"/sbin/defaults_untar"});
        run_command({"/sbin/save"});
        start_reboot();
    }
    return "SUCCESS";
}
