// udp_hold PORT READY RELEASE: binds UDP 127.0.0.1:PORT, creates the file READY, and keeps
// the port until the file RELEASE exists (at most a minute). Exits 1 when the bind fails.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: udp_hold PORT READY RELEASE\n");
        return 2;
    }
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("udp_hold: bind");
        return 1;
    }
    int ready = open(argv[2], O_WRONLY | O_CREAT, 0644);
    if (ready < 0) {
        std::perror("udp_hold: ready file");
        return 1;
    }
    close(ready);
    for (int i = 0; i < 6000 && access(argv[3], F_OK) != 0; ++i) usleep(10000);
    close(sock);
    return 0;
}
