/*
 * Finds the user id behind an established IPv4 TCP connection by sending one netlink request and
 * parsing the reply. tcpSocketOwner builds the request, waits a bounded time and takes a single
 * datagram; ownerInDiagReply then walks the messages in it and tests each record against both
 * ends. Addresses and ports stay in host order outside the kernel's structures and are converted
 * where they enter or leave them. A failure at any step gives nullopt, so callers cannot tell a
 * missing connection from a failed query.
 */
#include "platform/SocketOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace sockets {
namespace {

// The kernel answers an exact query inside the send; the wait only bounds a
// kernel that does not.
constexpr int replyWaitMs = 200;

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

// The ends are not interchangeable: over loopback both sockets of a connection exist here with
// mirrored ports and addresses, and swapping self and other would match the peer's socket instead.
bool sameConnection(const inet_diag_msg &record, Ipv4End self, Ipv4End other)
{
    const inet_diag_sockid &id = record.id;
    return record.idiag_family == AF_INET && record.idiag_state == TCP_ESTABLISHED &&
           ntohs(id.idiag_sport) == self.port && ntohs(id.idiag_dport) == other.port &&
           ntohl(id.idiag_src[0]) == self.address && ntohl(id.idiag_dst[0]) == other.address;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd;
};

} // namespace

std::optional<uint> ownerInDiagReply(std::string_view reply, Ipv4End self, Ipv4End other, quint32 sequence)
{
    std::size_t at = 0;
    while (reply.size() - at >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        // Copied out because a string_view promises no alignment for the header.
        std::memcpy(&header, reply.data() + at, sizeof header);
        // A length shorter than the header could keep the walk from advancing, and one past the
        // remaining bytes would read outside the reply.
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > reply.size() - at)
            return std::nullopt;
        if (header.nlmsg_type == NLMSG_ERROR || header.nlmsg_type == NLMSG_DONE)
            return std::nullopt;
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && header.nlmsg_seq == sequence &&
            header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            inet_diag_msg record;
            std::memcpy(&record, reply.data() + at + NLMSG_HDRLEN, sizeof record);
            if (sameConnection(record, self, other))
                return record.idiag_uid;
        }
        // Messages start on 4-byte boundaries, so a length of 73 advances by 76. That padding can
        // step past the end, where the unsigned subtraction in the loop condition would wrap.
        at += NLMSG_ALIGN(header.nlmsg_len);
        if (at > reply.size())
            break;
    }
    return std::nullopt;
}

std::optional<uint> tcpSocketOwner(Ipv4End self, Ipv4End other)
{
    // Shared by all threads; relaxed order is enough because only distinct numbers matter.
    static std::atomic<quint32> nextSequence{1};
    const Descriptor link(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (link.fd < 0)
        return std::nullopt;

    // Without NLM_F_DUMP the kernel looks up this one connection by its four
    // numbers instead of listing its table.
    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = nextSequence.fetch_add(1, std::memory_order_relaxed);
    request.body.sdiag_family = AF_INET;
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = 1u << TCP_ESTABLISHED;
    request.body.id.idiag_sport = htons(self.port);
    request.body.id.idiag_dport = htons(other.port);
    request.body.id.idiag_src[0] = htonl(self.address);
    request.body.id.idiag_dst[0] = htonl(other.address);
    // No cookie is known yet, so the lookup goes by addresses and ports alone.
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(link.fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&kernel),
                 sizeof kernel) != ssize_t(sizeof request))
        return std::nullopt;

    pollfd ready{link.fd, POLLIN, 0};
    int polled;
    // A signal restarts the wait at its full length.
    do
        polled = ::poll(&ready, 1, replyWaitMs);
    while (polled < 0 && errno == EINTR);
    if (polled <= 0)
        return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    sockaddr_nl sender{};
    socklen_t senderSize = sizeof sender;
    const ssize_t got = ::recvfrom(link.fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr *>(&sender), &senderSize);
    // Only the kernel (port id 0) answers for itself.
    if (got <= 0 || sender.nl_family != AF_NETLINK || sender.nl_pid != 0)
        return std::nullopt;
    return ownerInDiagReply(std::string_view(buffer, std::size_t(got)), self, other,
                            request.header.nlmsg_seq);
}

} // namespace sockets
