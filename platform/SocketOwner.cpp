#include "platform/SocketOwner.h"

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sockets {
namespace {

// A busy machine lists tens of thousands of sockets; more than this is not
// the table.
constexpr std::size_t maxTableBytes = std::size_t(32) << 20;

// The next blank-separated field of the line, consumed from it.
std::string_view nextField(std::string_view &line)
{
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t end = line.find_first_of(" \t");
    const std::string_view field = line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
    return field;
}

template <typename T> std::optional<T> number(std::string_view text, int base)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// "0100007F:BADB": the kernel prints the address as the 32-bit word in the
// machine's byte order holding the network-order bytes, the port in hex.
std::optional<Ipv4End> parseEnd(std::string_view text)
{
    if (text.size() != 13 || text[8] != ':')
        return std::nullopt;
    const auto word = number<quint32>(text.substr(0, 8), 16);
    const auto port = number<quint16>(text.substr(9), 16);
    if (!word || !port)
        return std::nullopt;
    std::array<unsigned char, 4> octets{};
    std::memcpy(octets.data(), &*word, 4);
    const quint32 address =
        quint32(octets[0]) << 24 | quint32(octets[1]) << 16 | quint32(octets[2]) << 8 | quint32(octets[3]);
    return Ipv4End{address, *port};
}

} // namespace

std::optional<uint> tcpSocketOwner(std::string_view table, Ipv4End local, Ipv4End remote)
{
    while (!table.empty()) {
        const std::size_t lineEnd = table.find('\n');
        std::string_view line = table.substr(0, lineEnd);
        table = lineEnd == std::string_view::npos ? std::string_view{} : table.substr(lineEnd + 1);

        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        std::array<std::string_view, 8> fields;
        for (std::string_view &field : fields)
            field = nextField(line);
        const auto own = parseEnd(fields[1]);
        const auto other = parseEnd(fields[2]);
        if (!own || !other || own->address != local.address || own->port != local.port ||
            other->address != remote.address || other->port != remote.port)
            continue;
        return number<uint>(fields[7], 10);
    }
    return std::nullopt;
}

std::string readTcpTable()
{
    std::ifstream in("/proc/net/tcp", std::ios::binary);
    if (!in)
        return {};
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, std::size_t(in.gcount()));
        if (text.size() > maxTableBytes)
            return {};
    }
    return text;
}

} // namespace sockets
