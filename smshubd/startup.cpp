#include "smshubd/startup.h"

#include "smshubd/action_engine.h"

#include "common/byte_codec.h"
#include "common/runner.h"
#include "common/serial_line.h"
#include "common/time_scale.h"
#include "common/unix_dgram.h"
#include "smshubd/address_book.h"
#include "smshubd/dialing.h"
#include "smshubd/job_handover.h"
#include "smshubd/outbox.h"
#include "smshubd/pending_jobs.h"
#include "smshubd/server_loop.h"
#include "smshubd/sockets.h"
#include "smshubd/signal_handlers.h"
#include "smshubd/state.h"
#include "smshubd/workers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double probe_wait = 3.0;          // seconds, scaled

// Creates the file when missing and updates its times, keeping what it holds.
void touch(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    futimens(fd, nullptr);
    close(fd);
}

// An archive of /var restored in /var, then removed.
void restore_archive(const char* path, bool gzip) {
    // A missing archive is the normal case. Removing it after unpacking keeps a later start from
    // restoring old files over newer ones.
    if (access(path, F_OK) != 0) return;
    std::vector<std::string> argv{"tar", "-x", "-v"};
    if (gzip) argv.push_back("-z");
    argv.insert(argv.end(), {"-f", path});
    run_options in_var;
    in_var.cwd = "/var";
    run_command(argv, in_var);
    unlink(path);
}

// Descriptors 0 to 2 are always open, so that no socket of the server is ever descriptor 0.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) continue;
        // open returns the lowest free number: with only 1 closed it returns 1, and nothing is
        // left to do. dup2 covers the case of another number. O_CLOEXEC is left out so that
        // started programs inherit these descriptors.
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

// Ends the start with one line on stderr: what failed and why.
[[noreturn]] void end_daemon(const char* what) {
    // Prints errno as it stands, so this must be called directly after the failing step.
    std::fprintf(stderr, "smshubd: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

}  // namespace

void put_in_file(const char* file, std::string_view text) {
    int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // Text and newline go out in one write, so with O_APPEND the line is added as a unit.
    std::string line(text);
    line.push_back('\n');
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

// Asks for the signal quality and reads the number after the first colon; 0 means a usable modem,
// -1 none. "+CSQ: 17,99" gives 17 and is accepted, while "+CSQ: 99,99" gives 99, outside 1 to 31,
// and is rejected.
int probe_modem(const std::string& device) {
    serial_settings line;
    line.device = device;
    int fd = getserialfd(line);
    // Descriptor 0 counts as a failure too, which works because open_standard_descriptors keeps 0
    // occupied.
    if (fd < 1) return -1;
    int found = -1;
    if (write(fd, "AT+CSQ", 6) == 6 && write(fd, "\r\n", 2) == 2) {
        scaled_sleep(probe_wait);
        std::array<char, 300> answer{};
        ssize_t got;
        do {
            // Reads one byte less than the zeroed buffer holds, so strchr and sscanf find a
            // terminating NUL.
            got = read(fd, answer.data(), 299);
        } while (got < 0 && errno == EINTR);
        const char* colon = got > 0 ? std::strchr(answer.data(), ':') : nullptr;
        int level = 0;
        if (colon != nullptr && std::sscanf(colon + 1, "%d", &level) == 1 && level >= 1 && level <= 31) {
            found = 0;
        }
    }
    close(fd);
    return found;
}

void find_wireless_modems() {
    std::vector<std::string> devices;
    if (DIR* dev = opendir("/dev")) {
        while (dirent* entry = readdir(dev)) {
            if (std::strncmp(entry->d_name, "ttyS", 4) == 0) devices.push_back(std::string("/dev/") + entry->d_name);
        }
        closedir(dev);
    }
    // readdir promises no order, so sorting keeps the modem list stable between starts. The order
    // is by bytes: ttyS10 comes before ttyS2.
    std::sort(devices.begin(), devices.end());
    for (const std::string& device : devices) {
        if (probe_modem(device) == 0) {
            put_in_file(modem_list_path, device);
            ++sms_server.no_of_modems;
        }
    }
}

// True when neither file of the saved address book holds a byte.
bool saved_book_is_empty() {
    struct stat info{};
    for (const char* path : {"/var/AddressBook/Address_Book", "/var/AddressBook/groups"}) {
        if (stat(path, &info) == 0 && info.st_size > 0) return false;
    }
    return true;
}

void init_sms_files() {
    // The archive is the book of the last configuration save, read from flash before every
    // start. A saved book is newer (a save since then, or a restart of a dead server keeps it),
    // so the archive only fills a book that is missing.
    if (saved_book_is_empty()) {
        restore_archive("/var/AddressBook.tar", false);
    } else {
        unlink("/var/AddressBook.tar");
    }
    restore_archive("/var/Inbox.tar.gz", true);
    for (const char* dir : {"/var/Inbox", "/var/AddressBook", "/var/Jobs"}) mkdir(dir, 0755);
    touch("/var/Inbox/smsinbox.dat");
    touch("/var/AddressBook/Address_Book");
    truncate(init_address_book_marker, 0);
    int stats = open(sms_stats_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (stats >= 0) {
        std::string counters;
        for (int i = 0; i < 6; ++i) append_int32(counters, 0);
        ssize_t ignored = write(stats, counters.data(), counters.size());
        (void)ignored;
        close(stats);
    }
    load_sms_users();
}

// Needs no_of_modems to be final and at least 1, since smshubd_main stores the record socket in
// readfdlist[0].
void alloc_fd_lists() {
    sms_server.readfdlist.assign(static_cast<std::size_t>(sms_server.no_of_modems), 0);
    sms_server.writefdlist.assign(static_cast<std::size_t>(sms_server.no_of_modems), 0);
    attach_dialing_shm();
}

int smshubd_main() {
    open_standard_descriptors();
    block_server_signals();

    touch(init_address_book_marker);
    openlog("modem", LOG_CONS | LOG_PERROR, LOG_LOCAL0);
    install_signal_handler(SIGUSR1, save_flag_handler);
    install_signal_handler(SIGUSR2, job_counter_reset_handler);

    unlink(modem_list_path);
    run_options quiet;
    quiet.discard_output = true;
    run_command({"killall", "-9", "modemio", "msntp"}, quiet);

    find_wireless_modems();
    if (sms_server.no_of_modems < 1) {
        put_in_file(modem_list_path, "/dev/ttyS0");
        sms_server.no_of_modems = 1;
    }
    init_sms_files();
    init_address_book();
    alloc_fd_lists();
    // A worker's report made while the server was down.
    apply_saved_api_report();
    // A job the last server built and never handed over.
    drop_unlisted_job_records();

    sms_server.msgstore_fd = bind_unix_dgram(msgstore_temp_socket_path);
    if (sms_server.msgstore_fd < 0) end_daemon("cannot bind /var/run/SQL_SMSTEMP");

    sms_server.load_balancer_fd = bind_loopback_udp(load_balancer_port);
    if (sms_server.load_balancer_fd < 0) end_daemon("cannot bind UDP 127.0.0.1:20207");
    sms_server.gui_handler_fd = bind_loopback_udp(command_port);
    if (sms_server.gui_handler_fd < 0) end_daemon("cannot bind UDP 127.0.0.1:20205");
    sms_server.readfdlist[0] = bind_loopback_udp(record_port);
    if (sms_server.readfdlist[0] < 0) end_daemon("cannot bind UDP 127.0.0.1:20206");
    sms_server.highest_fd = std::max({sms_server.load_balancer_fd, sms_server.gui_handler_fd,
                                      sms_server.readfdlist[0]});
    set_nonblocking(sms_server.readfdlist[0]);
    set_nonblocking(sms_server.gui_handler_fd);
    release_done_job_records();

    read_modem_list();
    spawn_modemio_for_each_modem();
    start_time_settings_timer();
    if (map_job_positions() != 0) {
        std::fputs("Open Failed\n", stderr);
        std::exit(1);
    }
    install_signal_handler(SIGCHLD, child_handler);
    start_waiting_on_select();
}
