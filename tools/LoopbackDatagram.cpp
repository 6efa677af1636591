/*
 * Uses a fresh socket for each call, so nothing is kept between sends.
 */
#include "tools/LoopbackDatagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {

bool sendLoopbackDatagram(uint16_t port, std::string_view bytes) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto sent = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    // A failed sendto gives -1, which matches no size; an empty view gives 0 == 0, so true.
    return sent == static_cast<ssize_t>(bytes.size());
}

}  // namespace qv
