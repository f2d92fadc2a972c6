#include "library/ExifHead.h"

#include "tiff/TiffFile.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

namespace exifhead {

namespace {

constexpr size_t maxEntries = 400;

// The head's TIFF structure, its offsets counted from the block's start.
struct Reader {
    tiff::MemorySource source;
    tiff::TiffFile file;

    Reader(const QByteArray &head, const Block &block)
        : source(reinterpret_cast<const uint8_t *>(head.constData()), uint64_t(head.size())),
          file(source, uint64_t(block.start), block.little)
    {
    }

    // Calls visit(tag, entry) for every entry inside the head.
    template <typename Visit> void walk(quint32 ifd, Visit visit) const
    {
        for (const auto &[tag, entry] : file.directory(ifd, maxEntries))
            visit(tag, entry);
    }

    // The bytes an entry's value field points at, when all lie in the head.
    std::vector<uint8_t> pointedAt(const tiff::TiffFile::Entry &entry, uint64_t length) const
    {
        return file.bytes(file.base() + file.u32(entry.field), length);
    }

    // An ASCII value of 1..256 bytes, Latin-1, zeros removed, trimmed.
    QString text(const tiff::TiffFile::Entry &entry) const
    {
        if (entry.count < 1 || entry.count > 256)
            return {};
        const std::vector<uint8_t> bytes =
            entry.count > 4 ? pointedAt(entry, entry.count) : file.bytes(entry.field, entry.count);
        if (bytes.empty())
            return {};
        QString value =
            QString::fromLatin1(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
        value.remove(QChar(0));
        return value.trimmed();
    }
};

} // namespace

QByteArray readHead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(headSize);
}

std::optional<Block> findBlock(const QByteArray &head)
{
    Block block;
    if (head.startsWith("\xFF\xD8")) {
        const qsizetype exif = head.indexOf(QByteArrayLiteral("Exif\0\0"));
        if (exif < 0)
            return std::nullopt;
        block.start = exif + 6;
    } else if (!head.startsWith(QByteArrayLiteral("II*\0")) && !head.startsWith(QByteArrayLiteral("MM\0*"))) {
        return std::nullopt;
    }
    if (head.size() - block.start < 8)
        return std::nullopt;
    block.little = head[block.start] == 'I';
    const char *p = head.constData() + block.start + 4;
    block.firstIfd = block.little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    return block;
}

qint64 parseExifDate(const QByteArray &text)
{
    const QDateTime time =
        QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

void readExifDateTags(const QByteArray &head, const Block &block, quint32 ifd, DateTags &out)
{
    const Reader reader(head, block);
    reader.walk(ifd, [&](quint16 tag, const tiff::TiffFile::Entry &entry) {
        if (tag == 34665) {
            out.exifIfd = reader.file.u32(entry.field);
        } else if ((tag == 36867 || tag == 306) && entry.count > 18) {
            const std::vector<uint8_t> text = reader.pointedAt(entry, 19);
            if (text.empty())
                return;
            (tag == 36867 ? out.original : out.dateTime) =
                parseExifDate(QByteArray(reinterpret_cast<const char *>(text.data()), 19));
        }
    });
}

void readExifCameraTags(const QByteArray &head, const Block &block, quint32 ifd, CameraTags &out)
{
    const Reader reader(head, block);
    reader.walk(ifd, [&](quint16 tag, const tiff::TiffFile::Entry &entry) {
        QString *field = tag == 271     ? &out.make
                         : tag == 272   ? &out.model
                         : tag == 42036 ? &out.lens
                                        : nullptr;
        if (tag == 34665)
            out.exifIfd = reader.file.u32(entry.field);
        else if (field && field->isEmpty())
            *field = reader.text(entry);
    });
}

} // namespace exifhead
