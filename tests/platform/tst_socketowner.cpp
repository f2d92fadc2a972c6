// The owner of a TCP connection as the kernel tells it: real loopback
// connections in each state, and the answers that must not count.

#include "platform/SocketOwner.h"

#include <QtTest>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

using sockets::Ipv4End;

namespace {

Ipv4End socketEnd(int fd, bool own)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (own)
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    else
        ::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &size);
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// A listening socket and one connection to it, all on 127.0.0.1.
struct LoopbackPair {
    // -1 means not open; ready() and the destructor both rely on it.
    int listener = -1, client = -1, server = -1;

    // Connects and accepts on one thread without deadlock, because the kernel completes the
    // handshake into the listen backlog before accept4() is called.
    LoopbackPair()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so bind() lets the kernel pick a free one and parallel runs do not
        // collide.
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<const sockaddr *>(&at), sizeof at);
        ::listen(listener, 4);
        // Overwrites the address with the port that was picked, which connect() needs below.
        socklen_t size = sizeof at;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&at), &size);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(client, reinterpret_cast<const sockaddr *>(&at), sizeof at);
        server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // A test that closes a descriptor itself must set it to -1, or it would be closed twice and
    // could hit a reused number.
    ~LoopbackPair()
    {
        for (int fd : {listener, client, server})
            if (fd >= 0)
                ::close(fd);
    }
    bool ready() const { return listener >= 0 && client >= 0 && server >= 0; }
};

// One record of the kernel's answer, as it would send it.
std::string diagRecord(quint32 sequence, quint8 state, Ipv4End self, Ipv4End other, uint uid,
                       quint16 type = SOCK_DIAG_BY_FAMILY)
{
    nlmsghdr header{};
    // Header plus body without trailing padding: 16 + 72 = 88 bytes.
    header.nlmsg_len = NLMSG_LENGTH(sizeof(inet_diag_msg));
    header.nlmsg_type = type;
    header.nlmsg_seq = sequence;
    inet_diag_msg body{};
    body.idiag_family = AF_INET;
    body.idiag_state = state;
    // Ports and addresses travel in network byte order, so the host-order values of Ipv4End are
    // swapped here.
    body.id.idiag_sport = htons(self.port);
    body.id.idiag_dport = htons(other.port);
    body.id.idiag_src[0] = htonl(self.address);
    body.id.idiag_dst[0] = htonl(other.address);
    body.idiag_uid = uid;
    // NLMSG_SPACE rounds up to the netlink alignment, so records can be joined with + and the next
    // header starts where a reader expects it.
    std::string bytes(NLMSG_SPACE(sizeof(inet_diag_msg)), '\0');
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + NLMSG_HDRLEN, &body, sizeof body);
    return bytes;
}

constexpr Ipv4End askedSelf{0x7f000001, 40000};
constexpr Ipv4End askedOther{0x7f000001, 47835};

} // namespace

// Checks the lookup in two ways: tcpSocketOwner against live sockets of this process, and
// ownerInDiagReply against hand-built bytes for replies the kernel cannot be made to give on
// demand.
class SocketOwnerTest : public QObject {
    Q_OBJECT

private slots:
    void establishedConnectionFromBothEnds()
    {
        LoopbackPair loop;
        QVERIFY(loop.ready());
        const Ipv4End clientEnd = socketEnd(loop.client, true), serverEnd = socketEnd(loop.server, true);
        // The first argument is the end whose owner is wanted. Both ends belong to this process,
        // so either order gives its effective user.
        QCOMPARE(sockets::tcpSocketOwner(clientEnd, serverEnd), std::optional<uint>(::geteuid()));
        QCOMPARE(sockets::tcpSocketOwner(serverEnd, clientEnd), std::optional<uint>(::geteuid()));
        // A port with no connection, and the listener, which the kernel's
        // lookup by address falls back to, have no owner here.
        QCOMPARE(sockets::tcpSocketOwner({clientEnd.address, quint16(clientEnd.port + 1)}, serverEnd),
                 std::nullopt);
        // The server end shares its port with the listener, so an unknown peer could match the
        // listener instead. The cast is needed because adding 1 promotes the port to int.
        QCOMPARE(sockets::tcpSocketOwner(serverEnd, {clientEnd.address, quint16(clientEnd.port + 1)}),
                 std::nullopt);
    }

    // Closing connections stay in the kernel's tables for a while, some
    // reported as owned by root: none of them may be taken for the peer.
    void closingConnectionsHaveNoOwner()
    {
        LoopbackPair loop;
        QVERIFY(loop.ready());
        const Ipv4End clientEnd = socketEnd(loop.client, true), serverEnd = socketEnd(loop.server, true);
        ::shutdown(loop.client, SHUT_WR); // client FIN_WAIT2, server CLOSE_WAIT
        // Lets the FIN reach the other end, so both sockets have left ESTABLISHED though their
        // descriptors are still open.
        QTest::qWait(20);
        QCOMPARE(sockets::tcpSocketOwner(clientEnd, serverEnd), std::nullopt);
        QCOMPARE(sockets::tcpSocketOwner(serverEnd, clientEnd), std::nullopt);
        ::close(loop.server);
        // Keeps the destructor from closing it again.
        loop.server = -1;
        ::close(loop.client);
        loop.client = -1;
        QTest::qWait(20); // the client end now waits in TIME_WAIT
        QCOMPARE(sockets::tcpSocketOwner(clientEnd, serverEnd), std::nullopt);
    }

    void replyRecords_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("owner"); // -1: none
        // Passes the length explicitly, since the records contain zero bytes that would end a C
        // string early.
        const auto bytes = [](const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); };
        const std::string good = diagRecord(5, TCP_ESTABLISHED, askedSelf, askedOther, 1000);
        QTest::newRow("established") << bytes(good) << 1000;
        // The first record differs only in port, 40001, and in user 0; the reader must step over
        // it and return 1000 from the second.
        QTest::newRow("after another connection")
            << bytes(diagRecord(5, TCP_ESTABLISHED, {0x7f000001, 40001}, askedOther, 0) + good) << 1000;
        QTest::newRow("time-wait") << bytes(diagRecord(5, TCP_TIME_WAIT, askedSelf, askedOther, 0)) << -1;
        QTest::newRow("listening") << bytes(diagRecord(5, TCP_LISTEN, askedSelf, {0, 0}, 0)) << -1;
        QTest::newRow("swapped ends")
            << bytes(diagRecord(5, TCP_ESTABLISHED, askedOther, askedSelf, 1000)) << -1;
        QTest::newRow("other address")
            << bytes(diagRecord(5, TCP_ESTABLISHED, {0x7f000002, 40000}, askedOther, 1000)) << -1;
        // Sequence 4 does not answer the query numbered 5, even though the ends and the state
        // match.
        QTest::newRow("other query") << bytes(diagRecord(4, TCP_ESTABLISHED, askedSelf, askedOther, 1000))
                                     << -1;
        // The error must end the search: a matching record follows it and still must not count.
        QTest::newRow("error first") << bytes(diagRecord(5, 0, {}, {}, 0, NLMSG_ERROR) + good) << -1;
        // 80 bytes remain while the header still announces 88.
        QTest::newRow("cut short") << bytes(good.substr(0, good.size() - 8)) << -1;
        std::string tooLong = good;
        // Changes the first byte of nlmsg_len: on a little-endian machine 88 becomes 127, and on a
        // big-endian one it grows far larger.
        tooLong[0] = char(0x7f); // a length past the bytes received
        QTest::newRow("length past the end") << bytes(tooLong) << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }
    void replyRecords()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, owner);
        // The view does not own its bytes, so reply must outlive the call.
        const auto found = sockets::ownerInDiagReply(
            std::string_view(reply.constData(), size_t(reply.size())), askedSelf, askedOther, 5);
        QCOMPARE(found, owner < 0 ? std::nullopt : std::optional<uint>(uint(owner)));
    }
};

QTEST_GUILESS_MAIN(SocketOwnerTest)
#include "tst_socketowner.moc"
