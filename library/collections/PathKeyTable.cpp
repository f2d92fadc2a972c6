#include "library/collections/PathKeyTable.h"

#include "library/collections/Store.h"

#include <cstring>
#include <stdexcept>

namespace collections {
namespace {

constexpr qsizetype kStackKey = 1024;

quint64 hashOf(const char16_t *text, qsizetype size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    qsizetype n = size * 2;
    quint64 h = quint64(size) * 0x9e3779b97f4a7c15ULL;
    const auto mix = [&h](quint64 word) {
        h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 31;
    };
    for (; n >= 8; n -= 8, bytes += 8) {
        quint64 word;
        std::memcpy(&word, bytes, 8);
        mix(word);
    }
    if (n > 0) {
        quint64 word = 0;
        std::memcpy(&word, bytes, size_t(n));
        mix(word);
    }
    return h ^ (h >> 29);
}

} // namespace

PathKeyTable::PathKeyTable(qsizetype capacity)
{
    quint64 size = 16;
    while (size < quint64(capacity) * 2)
        size *= 2;
    slots_.resize(size);
    mask_ = size - 1;
    text_.reserve(size_t(capacity) * 48); // room for typical paths without moving the keys as it fills
}

quint8 &PathKeyTable::flags(const QString &path)
{
    // The key's characters: folded on the stack for a plain path, else the
    // key pathKey builds.
    char16_t stack[kStackKey];
    QString built;
    const char16_t *key = stack;
    qsizetype size = path.size();
    bool plain = size <= kStackKey;
    if (plain) {
        const char16_t *from = reinterpret_cast<const char16_t *>(path.constData());
        if (isCatalogStylePath(path)) {
            for (qsizetype i = 0; i < size; ++i) {
                const char16_t u = from[i];
                plain = plain && u < 128;
                stack[i] = u == u'\\' ? u'/' : (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
            }
        } else {
            std::memcpy(stack, from, size_t(size) * 2);
        }
        plain = plain && !needsSlashCleaning(QStringView(stack, size));
    }
    if (!plain) {
        built = pathKey(path);
        key = reinterpret_cast<const char16_t *>(built.constData());
        size = built.size();
    }

    const quint64 hash = hashOf(key, size);
    for (quint64 at = hash & mask_;; at = (at + 1) & mask_) {
        Slot &slot = slots_[at];
        if (slot.offset < 0) {
            if (++used_ > qsizetype(mask_ / 2 + 1))
                throw std::runtime_error("The path table is full.");
            slot.hash = hash;
            slot.offset = qint64(text_.size());
            slot.size = qint32(size);
            text_.insert(text_.end(), key, key + size);
            return slot.flags;
        }
        if (slot.hash == hash && slot.size == size &&
            std::memcmp(text_.data() + slot.offset, key, size_t(size) * 2) == 0)
            return slot.flags;
    }
}

} // namespace collections
