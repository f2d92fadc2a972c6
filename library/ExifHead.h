#pragma once
// The EXIF block in the first 256 KiB of a picture file, read without any
// library: where its TIFF header starts, and the walk of one IFD for dates
// or camera tags. Every read stays inside the buffer.

#include <QByteArray>
#include <QString>

#include <optional>

namespace exifhead {

constexpr qsizetype headSize = 262144;

struct Block {
    qsizetype start = 0; // of the TIFF header in the buffer
    bool little = true;
    quint32 firstIfd = 0; // from the start
};

// The first 256 KiB of the file (empty when it cannot be opened).
QByteArray readHead(const QString &path);
// The TIFF header of a JPEG's Exif segment or of a TIFF-based file.
std::optional<Block> findBlock(const QByteArray &head);

struct DateTags {
    qint64 original = 0; // DateTimeOriginal, ms since the epoch (local time)
    qint64 dateTime = 0; // DateTime
    quint32 exifIfd = 0;
};
// Tags 36867 and 306 ("yyyy:MM:dd HH:mm:ss", local time; 0 when unparsed)
// and the Exif IFD pointer 34665 of one IFD.
void readExifDateTags(const QByteArray &head, const Block &block, quint32 ifd, DateTags &out);

struct CameraTags {
    QString make;
    QString model;
    QString lens;
    quint32 exifIfd = 0;
};
// Tags 271, 272, 42036 (each only while still empty) and 34665 of one IFD.
void readExifCameraTags(const QByteArray &head, const Block &block, quint32 ifd, CameraTags &out);

// "yyyy:MM:dd HH:mm:ss" in local time, ms since the epoch; 0 when it does
// not parse.
qint64 parseExifDate(const QByteArray &text);

} // namespace exifhead
