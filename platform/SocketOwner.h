#pragma once
// Who owns a TCP connection on this machine, asked of the kernel's socket
// diagnostics over netlink: the local control link serves only peers of its
// own user. One exact query per connection, answered at once by the kernel.

#include <QtGlobal>

#include <optional>
#include <string_view>

namespace sockets {

// One end of an IPv4 TCP connection: the address as QHostAddress's
// toIPv4Address gives it (127.0.0.1 is 0x7f000001) and the port.
struct Ipv4End {
    quint32 address = 0;
    quint16 port = 0;
};

// The user id owning the established socket whose own end is `self` and whose
// other end is `other`. None when no such connection is established (closing,
// time-wait and listening sockets do not count) or the kernel cannot be asked.
std::optional<uint> tcpSocketOwner(Ipv4End self, Ipv4End other);

// The owner out of the kernel's answer to the query with this sequence number:
// only a record for exactly that established connection counts.
std::optional<uint> ownerInDiagReply(std::string_view reply, Ipv4End self, Ipv4End other, quint32 sequence);

} // namespace sockets
