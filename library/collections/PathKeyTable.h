#pragma once
// Numbers for picture paths, compared by their pathKey: the first key seen is
// 0, the next new one 1, and so on. Plain paths (no cleaning needed, ASCII
// where case folds) are keyed from a folded copy on the stack, without
// building a key string: the merge of two catalog collections keys a hundred
// thousand paths at a time. The table of slots is kept small (eight bytes a
// slot) so that it stays in the cache; the keys' text is read only when a
// slot's hash matches.

#include <QString>

#include <vector>

namespace collections {

class PathKeyTable {
public:
    // Room for about this many keys before the table grows.
    explicit PathKeyTable(qsizetype expected);

    qint32 number(const QString &path);
    qsizetype size() const { return qsizetype(keys_.size()); }

private:
    struct Key {
        quint32 offset; // where the key's characters start in text_
        quint32 size;
    };
    void grow();
    void place(quint64 hash, quint32 number);

    std::vector<quint64> slots_; // hash's upper half << 32 | number + 1; 0 while empty
    std::vector<Key> keys_;
    std::vector<char16_t> text_;
    quint64 mask_ = 0;
};

} // namespace collections
