#pragma once
// A table from picture paths, compared by their pathKey, to a byte of flags
// each. Plain paths (no cleaning needed, ASCII where case folds) are keyed
// from a folded copy on the stack, without building a key string: the merge
// of two catalog collections keys a hundred thousand paths at a time.

#include <QString>

#include <vector>

namespace collections {

class PathKeyTable {
public:
    // Room for this many different keys; the table never grows past it.
    explicit PathKeyTable(qsizetype capacity);

    // The flags of the path's key, 0 for a key not seen before. The
    // reference stays valid while the table lives.
    quint8 &flags(const QString &path);

private:
    struct Slot {
        quint64 hash = 0;
        qint64 offset = -1; // where the key's characters start in text; −1 while empty
        qint32 size = 0;
        quint8 flags = 0;
    };
    std::vector<Slot> slots_;
    std::vector<char16_t> text_;
    quint64 mask_ = 0;
    qsizetype used_ = 0;
};

} // namespace collections
