// libFuzzer target: the readers of outside bytes in net/ on arbitrary input:
// the update feed (both formats, versions in tags) and the kernel's socket
// diagnostics answer. Built with clang by bench/updater.cmake only.

#include "net/FeedReaders.h"
#include "platform/SocketOwner.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QVersionNumber running(0, 11, 8);

    const updater::FeedResult result = updater::readFeedAnswer(bytes, running);
    if (result.release) {
        // Only newer releases come out, and a release-list release always
        // has an installer address; a size is never negative.
        if (!(result.release->version > running) || result.release->size < 0)
            __builtin_trap();
        if (result.release->sha256 != result.release->sha256.toLower())
            __builtin_trap();
    }
    if (const auto release = updater::parseReleases(bytes, running); release && release->assetUrl.isEmpty())
        __builtin_trap();
    (void)updater::parseShopFeed(bytes, running);
    (void)updater::versionIn(QString::fromUtf8(bytes));

    const std::string_view reply(reinterpret_cast<const char *>(data), size);
    (void)sockets::ownerInDiagReply(reply, {0x7f000001, 40000}, {0x7f000001, 47835}, 1);
    return 0;
}
