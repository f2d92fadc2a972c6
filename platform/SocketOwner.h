#pragma once
// Who owns a TCP socket on this machine, from the kernel's socket table
// (/proc/net/tcp): the local control link serves only peers of its own user.

#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>

namespace sockets {

// One end of an IPv4 TCP connection: the address as QHostAddress's
// toIPv4Address gives it (127.0.0.1 is 0x7f000001) and the port.
struct Ipv4End {
    quint32 address = 0;
    quint16 port = 0;
};

// The user id owning the socket whose own end is `local` and whose other end
// is `remote`, read from the text of /proc/net/tcp. None when the table has no
// such line or the line cannot be read.
std::optional<uint> tcpSocketOwner(std::string_view table, Ipv4End local, Ipv4End remote);

// The text of /proc/net/tcp; empty when it cannot be read.
std::string readTcpTable();

} // namespace sockets
