#pragma once
// A small reader of TIFF directories straight from an open file: only the
// directories asked for, only the bytes of the values asked for. Every read
// is checked against the file's size, so a damaged file gives empty answers.

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

namespace thumbs {

struct TiffTag {
    quint16 type = 0;
    quint32 count = 0;
    quint32 value = 0; // a lone SHORT, else the 32-bit field
    QByteArray raw;    // the four bytes of the field, as stored
};

class TiffDirectory {
public:
    bool has(quint16 tag) const { return entries_.contains(tag); }
    // The entry, or one of zeros when absent.
    TiffTag tag(quint16 tag) const { return entries_.value(tag); }
    bool isEmpty() const { return entries_.isEmpty(); }
    void insert(quint16 tag, const TiffTag &entry) { entries_.insert(tag, entry); }

private:
    QHash<quint16, TiffTag> entries_;
};

class TiffFileReader {
public:
    // Reads "II" (little-endian) or anything else (big-endian) from the
    // file's first bytes; ok() is false when it cannot be opened or holds
    // 8 bytes or fewer.
    explicit TiffFileReader(const QString &path);

    bool ok() const { return ok_; }
    qint64 size() const { return size_; }
    bool littleEndian() const { return little_; }
    // The 32-bit number at a file position (0 outside the file).
    quint32 u32At(qint64 position);

    // At most 500 entries; empty when the directory lies outside the file.
    // The next-directory link is never followed.
    TiffDirectory readDirectory(quint32 offset);
    // The tag's values as numbers (SHORT as 16 bits, anything else as 32),
    // as many whole ones as the file holds, at most count.
    QList<quint32> readValues(const TiffTag &tag);
    // `length` bytes at `offset`; empty unless they all lie inside the file.
    QByteArray readBytes(qint64 offset, qint64 length);

private:
    quint16 u16(const char *p) const;
    quint32 u32(const char *p) const;

    QFile file_;
    qint64 size_ = 0;
    bool little_ = true;
    bool ok_ = false;
};

} // namespace thumbs
