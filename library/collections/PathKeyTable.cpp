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

PathKeyTable::PathKeyTable(qsizetype expected)
{
    quint64 size = 16;
    while (size < quint64(expected) * 2)
        size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    keys_.reserve(size_t(expected));
    text_.reserve(size_t(expected) * 48); // room for typical paths without moving the keys as it fills
}

void PathKeyTable::place(quint64 hash, quint32 number)
{
    quint64 at = hash & mask_;
    while (slots_[at] != 0)
        at = (at + 1) & mask_;
    slots_[at] = (hash >> 32) << 32 | (quint64(number) + 1);
}

void PathKeyTable::grow()
{
    const quint64 size = (mask_ + 1) * 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (quint32 n = 0; n < quint32(keys_.size()); ++n)
        place(hashOf(text_.data() + keys_[n].offset, keys_[n].size), n);
}

qint32 PathKeyTable::number(const QString &path)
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
    const quint64 tag = hash >> 32 << 32;
    for (quint64 at = hash & mask_;; at = (at + 1) & mask_) {
        const quint64 slot = slots_[at];
        if (slot == 0)
            break;
        if ((slot & ~quint64(0xffffffff)) != tag)
            continue;
        const Key &k = keys_[size_t(quint32(slot) - 1)];
        if (k.size == quint64(size) && std::memcmp(text_.data() + k.offset, key, size_t(size) * 2) == 0)
            return qint32(quint32(slot) - 1);
    }
    // A new key.
    if (text_.size() + size_t(size) > 0xffffffffu || keys_.size() >= 0x7fffffffu)
        throw std::runtime_error("The path table is full.");
    const quint32 n = quint32(keys_.size());
    keys_.push_back({quint32(text_.size()), quint32(size)});
    text_.insert(text_.end(), key, key + size);
    if (keys_.size() * 2 > mask_ + 1)
        grow();
    else
        place(hash, n);
    return qint32(n);
}

} // namespace collections
