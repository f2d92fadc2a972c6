#pragma once
// Numbers for picture paths, compared by their pathKey: the first key seen is
// 0, the next new one 1, and so on. Plain paths (no cleaning needed, ASCII
// where case folds) are folded in one pass without building a key string: the
// merge of two catalog collections keys a hundred thousand paths at a time.
// A whole list is folded and hashed before its look-ups, which fetch their
// slots ahead; the slots are eight bytes each so that the table stays in the
// cache, and a key's text is read only when its slot's hash matches.

#include <QString>
#include <QStringList>

#include <vector>

namespace collections {

class PathKeyTable {
public:
    // Room for about this many keys before the table grows.
    explicit PathKeyTable(qsizetype expected);

    // The number of each path's key, in list order.
    std::vector<qint32> numbers(const QStringList &paths);
    qsizetype size() const { return qsizetype(keys_.size()); }

private:
    struct Key {
        quint32 offset; // where the key's characters start in text_
        quint32 size;
    };
    qsizetype appendKey(const QString &path);
    qint32 number(quint64 hash, const char16_t *key, qsizetype size);
    void grow();
    void place(quint64 hash, quint32 number);

    std::vector<quint64> slots_; // hash's upper half << 32 | number + 1; 0 while empty
    std::vector<Key> keys_;
    std::vector<char16_t> text_;
    std::vector<char16_t> scratch_; // the keys of the list being numbered
    quint64 mask_ = 0;
};

} // namespace collections
