// smsforward: hands received short messages to the receive-API server. A daemon on UDP
// 127.0.0.1:30303 that posts each message notice at once or, with a posting period, posts the
// forwarding file whenever the period passes without a datagram.
#include "common/time_scale.h"
#include "delivery/smsforward/forwarder.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// The handler does no more than set this flag, in a type that a signal handler may write; the main
// loop does the work and clears it.
volatile std::sig_atomic_t timer_ticked = 0;

void on_alarm(int) { timer_ticked = 1; }
// _exit may be called in a signal handler, while exit may not. Every raise(SIGTERM) in main
// therefore ends the process with status 1.
void on_term(int) { _exit(1); }

void timer_start(int seconds) {
    double scaled = scaled_seconds(seconds);
    auto whole = static_cast<time_t>(scaled);
    // The fraction becomes microseconds: 2.5 gives 2 seconds and 500000 microseconds.
    auto micros = static_cast<suseconds_t>((scaled - static_cast<double>(whole)) * 1e6);
    // An all-zero value would disarm the timer instead of starting it.
    if (whole == 0 && micros == 0) micros = 1;
    itimerval t{};
    t.it_value.tv_sec = whole;
    t.it_value.tv_usec = micros;
    // The timer repeats, so a tick that falls just before recv begins to wait is followed by
    // another that interrupts it.
    t.it_interval = t.it_value;
    setitimer(ITIMER_REAL, &t, nullptr);
}

void timer_stop() {
    itimerval t{};
    setitimer(ITIMER_REAL, &t, nullptr);
}

int bind_notice_port(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fputs("Cannot open socket \n", stderr);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::fputs("Cannot bind port\n", stderr);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main() {
    struct sigaction term {};
    term.sa_handler = on_term;
    sigaction(SIGTERM, &term, nullptr);
    // No SA_RESTART: a tick interrupts the receive wait.
    struct sigaction alarm {};
    alarm.sa_handler = on_alarm;
    sigaction(SIGALRM, &alarm, nullptr);

    recv_api::forwarder f;
    if (!f.load_main_settings()) raise(SIGTERM);
    int fd = bind_notice_port(recv_api::notice_port);
    if (fd < 0) raise(SIGTERM);
    f.load_modem_settings();

    openlog("recvapi", LOG_CONS | LOG_PERROR, LOG_USER);
    for (;;) {
        if (f.current().period != 0) timer_start(f.current().period);
        // One byte more than recv may fill, which leaves room for the closing NUL.
        std::array<char, 513> buffer{};
        ssize_t n = recv(fd, buffer.data(), 512, 0);
        // Stopped before the work below, so that no further tick interrupts the posting.
        timer_stop();
        if (n > 0) {
            buffer[static_cast<std::size_t>(n)] = '\0';
            if (f.process_notice(std::string_view(buffer.data())) == recv_api::notice_result::end) raise(SIGTERM);
        }
        if (timer_ticked) {
            timer_ticked = 0;
            std::fputs("Timer Expired\n", stderr);
            f.flush_post_file(1);
        }
    }
}
