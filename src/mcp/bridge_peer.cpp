#include "mcp/bridge_peer.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tovra::mcp::bridge {
namespace {

constexpr std::string_view kListen = "0A";

std::optional<uint32_t> hex32(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else return std::nullopt;
    v = v << 4 | d;
  }
  return v;
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints
// each 32-bit word of the address as it lies in memory read as a host number,
// so copying the number back into memory restores the address's bytes.
std::optional<SocketEnd> table_end(std::string_view field) {
  auto colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto addr = field.substr(0, colon);
  auto port = hex32(field.substr(colon + 1));
  if (!port || *port > 0xFFFF) return std::nullopt;
  SocketEnd end;
  end.port = static_cast<uint16_t>(*port);
  if (addr.size() == 8) {
    auto v = hex32(addr);
    if (!v) return std::nullopt;
    end.address[10] = 0xFF;
    end.address[11] = 0xFF;
    std::memcpy(end.address.data() + 12, &*v, 4);
  } else if (addr.size() == 32) {
    for (size_t w = 0; w < 4; ++w) {
      auto v = hex32(addr.substr(w * 8, 8));
      if (!v) return std::nullopt;
      std::memcpy(end.address.data() + w * 4, &*v, 4);
    }
  } else {
    return std::nullopt;
  }
  return end;
}

bool is_wildcard(const std::array<uint8_t, 16>& a) {
  static const std::array<uint8_t, 16> any6{};
  static const std::array<uint8_t, 16> any4{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
  return a == any6 || a == any4;
}

struct Row {
  SocketEnd local;
  SocketEnd remote;
  std::string_view state;
  uid_t uid = 0;
};

template <typename Visit>
void each_row(std::string_view table, Visit&& visit) {
  size_t start = 0;
  bool header = true;
  while (start < table.size()) {
    size_t nl = table.find('\n', start);
    if (nl == std::string_view::npos) nl = table.size();
    std::string_view line = table.substr(start, nl - start);
    start = nl + 1;
    if (header) {
      header = false;
      continue;
    }
    std::string_view fields[8];
    size_t n = 0, i = 0;
    while (n < 8 && i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      size_t j = i;
      while (j < line.size() && line[j] != ' ') ++j;
      if (j > i) fields[n++] = line.substr(i, j - i);
      i = j;
    }
    if (n < 8) continue;
    auto local = table_end(fields[1]);
    auto remote = table_end(fields[2]);
    if (!local || !remote) continue;
    uid_t uid = 0;
    bool digits = !fields[7].empty();
    for (char c : fields[7]) {
      if (c < '0' || c > '9') digits = false;
      else uid = uid * 10 + static_cast<uid_t>(c - '0');
    }
    if (!digits) continue;
    visit(Row{*local, *remote, fields[3], uid});
  }
}

bool same(const SocketEnd& a, const SocketEnd& b) { return a.port == b.port && a.address == b.address; }

std::string read_all(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::optional<SocketEnd> socket_end(std::string_view ip, int port) {
  if (port < 0 || port > 0xFFFF) return std::nullopt;
  std::string text(ip);
  SocketEnd end;
  end.port = static_cast<uint16_t>(port);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    end.address[10] = 0xFF;
    end.address[11] = 0xFF;
    std::memcpy(end.address.data() + 12, &v4, 4);
    return end;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::memcpy(end.address.data(), &v6, 16);
    return end;
  }
  return std::nullopt;
}

std::optional<uid_t> peer_owner(std::string_view tcp, std::string_view tcp6, const SocketEnd& peer,
                                const SocketEnd& self) {
  std::optional<uid_t> accepted, listening;
  bool listeners_differ = false;
  auto visit = [&](const Row& row) {
    if (same(row.local, peer) && same(row.remote, self)) {
      accepted = row.uid;
    } else if (row.state == kListen && row.local.port == peer.port &&
               (row.local.address == peer.address || is_wildcard(row.local.address))) {
      if (listening && *listening != row.uid) listeners_differ = true;
      listening = row.uid;
    }
  };
  each_row(tcp, visit);
  each_row(tcp6, visit);
  if (accepted) return accepted;
  // Listeners of two users on the port: which one accepted is not known.
  if (listeners_differ) return std::nullopt;
  return listening;
}

namespace {

bool is_v4_mapped(const SocketEnd& e) {
  static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(e.address.data(), prefix, 12) == 0;
}

enum class Lookup { Found, Pending, Failed };

// The kernel's own lookup of the socket that receives what `self` sends to
// `peer` (the accepted socket, else the listener): the same rows as the text
// tables, found at once instead of by reading every socket of the machine.
Lookup diag_lookup(const SocketEnd& peer, const SocketEnd& self, uid_t& uid) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return Lookup::Failed;
  timeval wait{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 req;
  } msg{};
  msg.header.nlmsg_len = sizeof msg;
  msg.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.header.nlmsg_flags = NLM_F_REQUEST;
  const bool v4 = is_v4_mapped(peer) && is_v4_mapped(self);
  msg.req.sdiag_family = v4 ? AF_INET : AF_INET6;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  msg.req.id.idiag_sport = htons(peer.port);
  msg.req.id.idiag_dport = htons(self.port);
  std::memcpy(msg.req.id.idiag_src, peer.address.data() + (v4 ? 12 : 0), v4 ? 4 : 16);
  std::memcpy(msg.req.id.idiag_dst, self.address.data() + (v4 ? 12 : 0), v4 ? 4 : 16);
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  Lookup result = Lookup::Failed;
  if (::sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof msg)) {
    alignas(nlmsghdr) char buf[8192];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    auto* h = reinterpret_cast<nlmsghdr*>(buf);
    if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // A connection still in its handshake on the other side carries no owner yet.
      constexpr uint8_t kSynRecv = 3, kNewSynRecv = 12;
      if (found->idiag_state == kSynRecv || found->idiag_state == kNewSynRecv) {
        result = Lookup::Pending;
      } else {
        uid = found->idiag_uid;
        result = Lookup::Found;
      }
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

std::optional<uid_t> peer_owner(const SocketEnd& peer, const SocketEnd& self) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    uid_t uid = 0;
    const Lookup found = diag_lookup(peer, self, uid);
    if (found == Lookup::Found) return uid;
    if (found == Lookup::Failed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return peer_owner(read_all("/proc/net/tcp"), read_all("/proc/net/tcp6"), peer, self);
}

}  // namespace tovra::mcp::bridge
