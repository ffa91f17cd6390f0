// The ceiling for this machine: a minimal single-threaded epoll server with fixed replies. On the
// finger port it reads the query and answers with the list file for a bare line end, with the
// information file otherwise; on the daytime port it sends its text at once. Then it closes.
//
//   ceiling_server FINGER_PORT LIST_FILE INFO_FILE DAYTIME_PORT DAYTIME_FILE
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kBacklog = 4096;

// Returns a listening descriptor or ends the process, so main needs no check of its own.
int ListenOn(int port) {
    // Non-blocking mode matters for the accept loop in main: once the queue is empty, accept4
    // fails instead of stalling the only thread.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<std::uint16_t>(port));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // The descriptor is tested first, so a failed socket call goes straight to the error exit with
    // its port unbound.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        std::perror("ceiling_server: listen");
        std::exit(1);
    }
    return fd;
}

// Returns the file's bytes unchanged; a file that can't be opened gives an empty string.
std::string ReadFile(const char* path) {
    std::string text;
    if (std::FILE* f = std::fopen(path, "rb")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Without EPOLLET the watch is level-triggered: input left unread is reported again by the next
// wait.
void Watch(int epoll, int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
}

// MSG_NOSIGNAL turns a send to a departed client into an error instead of a SIGPIPE that would end
// the server. Closing also removes the descriptor from the epoll set.
void Reply(int fd, const std::string& text) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    ::close(fd);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: ceiling_server FINGER_PORT LIST INFO DAYTIME_PORT TEXT\n");
        return 2;
    }
    // The replies are loaded before the ports open, so no request waits for the disk.
    const std::string list = ReadFile(argv[2]);
    const std::string info = ReadFile(argv[3]);
    const std::string daytime = ReadFile(argv[5]);
    const int finger = ListenOn(std::atoi(argv[1]));
    const int day = ListenOn(std::atoi(argv[4]));
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    Watch(epoll, finger);
    Watch(epoll, day);
    epoll_event events[256];
    char query[8192];
    for (;;) {
        // An interrupted wait returns -1, which skips the loop below and waits again.
        const int n = ::epoll_wait(epoll, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == finger || fd == day) {
                int client = 0;
                while ((client = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >=
                       0) {
                    // A daytime client is answered without ever entering the epoll set; a finger
                    // client has to send its query first.
                    if (fd == day)
                        Reply(client, daytime);
                    else
                        Watch(epoll, client);
                }
                continue;
            }
            // One read is taken as the whole query. A client that closes without sending gets no
            // reply.
            const ssize_t got = ::recv(fd, query, sizeof query, 0);
            if (got <= 0) {
                ::close(fd);
                continue;
            }
            const std::string q(query, static_cast<std::size_t>(got));
            // Only a query that is nothing but a line end selects the list; "jdoe\r\n" gets the
            // information file.
            const bool lineEnd = q == "\r\n" || q == "\n" || q == "\r" || q == "\n\r";
            Reply(fd, lineEnd ? list : info);
        }
    }
}
