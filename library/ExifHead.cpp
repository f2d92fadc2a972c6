#include "library/ExifHead.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace exifhead {

namespace {

constexpr int maxEntries = 400;

struct Reader {
    const QByteArray &data;
    const Block &block;

    bool inside(qint64 at, qint64 count) const { return at >= 0 && count >= 0 && at + count <= data.size(); }
    quint16 u16(qint64 at) const
    {
        const char *p = data.constData() + at;
        return block.little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    }
    quint32 u32(qint64 at) const
    {
        const char *p = data.constData() + at;
        return block.little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    }

    // Calls visit(tag, count, entry position) for every entry inside the data.
    template <typename Visit> void walk(quint32 ifd, Visit visit) const
    {
        const qint64 at = block.start + qint64(ifd);
        if (!inside(at, 2))
            return;
        const int count = std::min<int>(u16(at), maxEntries);
        for (int i = 0; i < count; ++i) {
            const qint64 entry = at + 2 + qint64(i) * 12;
            if (!inside(entry, 12))
                continue;
            visit(u16(entry), u32(entry + 4), entry);
        }
    }

    // An ASCII value of 1..256 bytes, Latin-1, zeros removed, trimmed.
    QString text(quint32 count, qint64 entry) const
    {
        if (count < 1 || count > 256)
            return {};
        const qint64 at = count > 4 ? block.start + qint64(u32(entry + 8)) : entry + 8;
        if (!inside(at, count))
            return {};
        QString value = QString::fromLatin1(data.constData() + at, count);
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
    const Reader reader{head, block};
    reader.walk(ifd, [&](quint16 tag, quint32 count, qint64 entry) {
        if (tag == 34665) {
            out.exifIfd = reader.u32(entry + 8);
        } else if ((tag == 36867 || tag == 306) && count > 18) {
            const qint64 at = block.start + qint64(reader.u32(entry + 8));
            if (!reader.inside(at, 19))
                return;
            (tag == 36867 ? out.original : out.dateTime) = parseExifDate(head.mid(at, 19));
        }
    });
}

void readExifCameraTags(const QByteArray &head, const Block &block, quint32 ifd, CameraTags &out)
{
    const Reader reader{head, block};
    reader.walk(ifd, [&](quint16 tag, quint32 count, qint64 entry) {
        QString *field = tag == 271     ? &out.make
                         : tag == 272   ? &out.model
                         : tag == 42036 ? &out.lens
                                        : nullptr;
        if (tag == 34665)
            out.exifIfd = reader.u32(entry + 8);
        else if (field && field->isEmpty())
            *field = reader.text(count, entry);
    });
}

} // namespace exifhead
