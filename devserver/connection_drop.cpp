/*
 * Walks this process's open descriptors, compares the two ends of each IPv4 socket with the
 * request's remote address, remote port and the local port, and shuts down the first match.
 */
#include "connection_drop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>

namespace kelvo::devserver {

namespace {
bool is_connection(int fd, const httplib::Request& req, int local_port) {
  sockaddr_in local{}, peer{};
  socklen_t len = sizeof local;
  // Files and pipes fail getsockname and are passed over, as are sockets of other families, since
  // both addresses are read as sockaddr_in.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET)
    return false;
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
  char addr[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
  return ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == req.remote_port &&
         req.remote_addr == addr;
}
}  // namespace

bool drop_connection(const httplib::Request& req, int local_port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    auto name = entry.path().filename().string();
    int fd = -1;
    auto [p, err] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (err != std::errc() || !is_connection(fd, req, local_port)) continue;
    // shutdown without close: cpp-httplib still owns the descriptor, and closing it here could let
    // a new connection take the number before the library closes it.
    shutdown(fd, SHUT_RDWR);
    return true;
  }
  return false;
}

}  // namespace kelvo::devserver
