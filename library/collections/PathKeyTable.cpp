/*
 * Gives paths running numbers by way of a hash table with linear probing. numbers() makes two
 * passes: appendKey folds each path into scratch_ and hashOf hashes it, then number() probes
 * slots_ and adds a key it doesn't find to keys_ and text_. The three must stay in step: a slot
 * names an entry of keys_, which names a stretch of text_. At most half the slots are filled,
 * which keeps the probes short and makes sure that they end.
 */
#include "library/collections/PathKeyTable.h"

#include "library/collections/Store.h"

#include <cstring>
#include <stdexcept>

namespace collections {
namespace {

// isCatalogStylePath on raw characters.
bool catalogStyle(const char16_t *p, qsizetype size)
{
    // The subtraction wraps in 16 bits, so one comparison tests both ends: 'C' gives 2 and passes,
    // '1' gives 0xffd0 and fails.
    if (size >= 3 && char16_t((p[0] | 0x20) - u'a') < 26 && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/'))
        return true;
    return size >= 2 && p[0] == u'\\' && p[1] == u'\\';
}

quint64 hashOf(const char16_t *text, qsizetype size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    qsizetype n = size * 2;
    // The size goes into the seed because the tail is padded with zeros: without it a key and the
    // same key with a zero character added could hash alike.
    quint64 h = quint64(size) * 0x9e3779b97f4a7c15ULL;
    const auto mix = [&h](quint64 word) {
        h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
        // A product carries bits only upwards; the shift brings them down to the low bits that
        // choose the slot.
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
    // 100 expected keys ask for 200 slots and get 256; a power of two lets mask_ do the work of a
    // modulo.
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
    // The + 1 keeps the key numbered 0 from looking like an empty slot.
    slots_[at] = (hash >> 32) << 32 | (quint64(number) + 1);
}

void PathKeyTable::grow()
{
    const quint64 size = (mask_ + 1) * 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    // A slot keeps just the upper half of its hash, so each key is hashed again from its text.
    for (quint32 n = 0; n < quint32(keys_.size()); ++n)
        place(hashOf(text_.data() + keys_[n].offset, keys_[n].size), n);
}

// Appends the key of the path to scratch_ and returns its size: folded in
// one pass for a plain catalog path, copied for a plain local one, else what
// pathKey builds.
qsizetype PathKeyTable::appendKey(const QString &path)
{
    const size_t at = scratch_.size();
    const qsizetype size = path.size();
    const char16_t *from = reinterpret_cast<const char16_t *>(path.constData());
    scratch_.resize(at + size_t(size));
    char16_t *to = scratch_.data() + at;
    bool plain;
    if (catalogStyle(from, size)) {
        char16_t all = 0, previous = 0;
        bool maybeUnclean = false; // a "//" or "/." somewhere
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t u = from[i];
            all |= u;
            const char16_t c = u == u'\\' ? u'/' : char16_t(u - u'A') < 26 ? char16_t(u + 32) : u;
            maybeUnclean |= previous == u'/' && (c == u'/' || c == u'.');
            previous = c;
            to[i] = c;
        }
        const QStringView key(to, size);
        // The OR of the characters is below 128 only if each one is ASCII. The loop can't flag a
        // single slash at the end, so that is tested apart.
        plain = all < 128 && !((maybeUnclean || key.endsWith(u'/')) && needsSlashCleaning(key));
    } else {
        std::memcpy(to, from, size_t(size) * 2);
        plain = !needsSlashCleaning(QStringView(to, size));
    }
    if (plain)
        return size;
    const QString built = pathKey(path);
    const auto *text = reinterpret_cast<const char16_t *>(built.constData());
    scratch_.resize(at);
    scratch_.insert(scratch_.end(), text, text + built.size());
    return built.size();
}

std::vector<qint32> PathKeyTable::numbers(const QStringList &paths)
{
    struct Pending {
        quint64 hash;
        size_t offset;
        qsizetype size;
    };
    std::vector<Pending> pending(static_cast<size_t>(paths.size()));
    scratch_.clear();
    for (size_t i = 0; i < pending.size(); ++i) {
        // An offset, not a pointer, since appendKey may move scratch_.
        const size_t offset = scratch_.size();
        const qsizetype size = appendKey(paths[qsizetype(i)]);
        pending[i] = {hashOf(scratch_.data() + offset, size), offset, size};
    }
    // The slots lie at random places in a table larger than the first-level
    // cache: ask for each a dozen look-ups before it is needed.
    constexpr size_t kAhead = 12;
    std::vector<qint32> out(pending.size());
    for (size_t i = 0; i < pending.size(); ++i) {
        if (i + kAhead < pending.size())
            __builtin_prefetch(&slots_[pending[i + kAhead].hash & mask_]);
        const Pending &p = pending[i];
        out[i] = number(p.hash, scratch_.data() + p.offset, p.size);
    }
    return out;
}

qint32 PathKeyTable::number(quint64 hash, const char16_t *key, qsizetype size)
{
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
    // The limit above keeps numbers below 0x7fffffff, so they fit the qint32 result.
    const quint32 n = quint32(keys_.size());
    keys_.push_back({quint32(text_.size()), quint32(size)});
    text_.insert(text_.end(), key, key + size);
    // The key is already in keys_, so grow() places it with the rest; calling place() as well
    // would store it twice.
    if (keys_.size() * 2 > mask_ + 1)
        grow();
    else
        place(hash, n);
    return qint32(n);
}

} // namespace collections
