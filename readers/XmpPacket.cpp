#include "readers/XmpPacket.h"

#include "platform/RegularFile.h"
#include "tiff/TiffFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <vector>

namespace xmp {

namespace {

constexpr qint64 maxSidecar = 4 * 1024 * 1024;
constexpr qint64 maxTagValue = 4 * 1024 * 1024;
constexpr qint64 unclosedTail = 65536 + 12;

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// The foreign prefix ("crs" or "darktable") starting at i, with its colon.
qsizetype foreignPrefixAt(const QString &text, qsizetype i)
{
    static const QString crs = QStringLiteral("crs:");
    static const QString darktable = QStringLiteral("darktable:");
    if (QStringView(text).sliced(i).startsWith(crs))
        return crs.size();
    if (QStringView(text).sliced(i).startsWith(darktable))
        return darktable.size();
    return 0;
}

// Every closing tag "</crs:Name>" or "</darktable:Name>", by qualified name,
// in text order: found in one pass, so unclosed elements cost no rescans.
QHash<QString, std::vector<qsizetype>> closingTags(const QString &text)
{
    QHash<QString, std::vector<qsizetype>> tags;
    for (qsizetype i = text.indexOf(QLatin1String("</")); i >= 0;
         i = text.indexOf(QLatin1String("</"), i + 2)) {
        const qsizetype prefix = foreignPrefixAt(text, i + 2);
        if (prefix == 0)
            continue;
        qsizetype end = i + 2 + prefix;
        while (end < text.size() && isWordChar(text[end]))
            ++end;
        if (end == i + 2 + prefix || end >= text.size() || text[end] != QLatin1Char('>'))
            continue;
        tags[text.mid(i + 2, end - i - 2)].push_back(i);
    }
    return tags;
}

// Removes <crs:X .../> and <crs:X ...>...</crs:X> (and darktable:), the
// first closing tag of the same name ending an element. One pass: openings
// are met in text order, so the end of each start tag is found by a cursor
// that only moves forward, and each closing tag by a lookup.
QString removeForeignElements(const QString &text)
{
    const QHash<QString, std::vector<qsizetype>> closing = closingTags(text);
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype i = 0;
    qsizetype tagEnd = -2; // the first '>' at or after the last position asked; -1: none left
    const auto tagEndFrom = [&](qsizetype from) {
        if (tagEnd != -1 && tagEnd < from)
            tagEnd = text.indexOf(QLatin1Char('>'), from);
        return tagEnd;
    };
    while ((i = text.indexOf(QLatin1Char('<'), i)) >= 0) {
        const qsizetype prefix = foreignPrefixAt(text, i + 1);
        qsizetype nameEnd = i + 1 + prefix;
        while (prefix && nameEnd < text.size() && isWordChar(text[nameEnd]))
            ++nameEnd;
        if (prefix == 0 || nameEnd == i + 1 + prefix) {
            ++i;
            continue;
        }
        const qsizetype close = tagEndFrom(nameEnd);
        if (close < 0)
            break; // no tag ends: nothing further can match
        qsizetype end = -1;
        if (text[close - 1] == QLatin1Char('/') && close - 1 >= nameEnd) {
            end = close + 1;
        } else {
            const auto found = closing.constFind(text.mid(i + 1, nameEnd - i - 1));
            if (found != closing.constEnd()) {
                const auto &positions = *found;
                const auto next = std::lower_bound(positions.begin(), positions.end(), close + 1);
                if (next != positions.end())
                    end = *next + (nameEnd - i) + 2; // "</" + qname + ">"
            }
        }
        if (end < 0) {
            ++i;
            continue;
        }
        out.append(QStringView(text).sliced(copied, i - copied));
        copied = i = end;
    }
    out.append(QStringView(text).sliced(copied));
    return out;
}

// Removes " crs:X = "value"" (and darktable:, single quotes too). A value
// without its closing quote stays; the search for each quote kind only moves
// forward.
QString removeForeignAttributes(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype nextQuote[2] = {-2, -2}; // last found '"' and '\'' (-1: none left)
    const auto quoteFrom = [&](int kind, qsizetype from) {
        qsizetype &known = nextQuote[kind];
        if (known == -1)
            return qsizetype(-1);
        if (known < from)
            known = text.indexOf(QLatin1Char(kind ? '\'' : '"'), from);
        return known;
    };
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (!text[i].isSpace())
            continue;
        const qsizetype prefix = foreignPrefixAt(text, i + 1);
        if (prefix == 0)
            continue;
        qsizetype p = i + 1 + prefix;
        const qsizetype nameStart = p;
        while (p < text.size() && isWordChar(text[p]))
            ++p;
        if (p == nameStart)
            continue;
        while (p < text.size() && text[p].isSpace())
            ++p;
        if (p >= text.size() || text[p] != QLatin1Char('='))
            continue;
        ++p;
        while (p < text.size() && text[p].isSpace())
            ++p;
        if (p >= text.size() || (text[p] != QLatin1Char('"') && text[p] != QLatin1Char('\'')))
            continue;
        const qsizetype closeQuote = quoteFrom(text[p] == QLatin1Char('\'') ? 1 : 0, p + 1);
        if (closeQuote < 0)
            continue;
        out.append(QStringView(text).sliced(copied, i - copied));
        copied = closeQuote + 1;
        i = closeQuote; // the loop steps past the quote
    }
    out.append(QStringView(text).sliced(copied));
    return out;
}

QByteArray readAtMost(QFile &file, qint64 offset, qint64 count)
{
    if (!file.seek(offset))
        return {};
    return file.read(count);
}

// The XMP packet of a TIFF file's tag 700 in IFD0, cut at the file's end.
QByteArray tiffXmpTag(const QString &picture)
{
    const tiff::FileSource source(picture.toStdString());
    const tiff::TiffFile file(source, tiff::TiffFile::Walk::HeaderOnly);
    if (!file.valid())
        return {};
    const tiff::TiffFile::Directory ifd0 = file.directory(file.firstDirectory());
    const auto found = ifd0.find(700);
    if (found == ifd0.end())
        return {};
    const uint64_t offset = file.u32(found->second.field);
    if (offset >= file.fileSize())
        return {};
    const uint64_t length = std::min<uint64_t>({found->second.count, maxTagValue, file.fileSize() - offset});
    const std::vector<uint8_t> bytes = file.bytes(offset, length);
    const QByteArray value(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    return value.contains("<x:xmpmeta") || value.contains("<rdf:RDF") ? value : QByteArray();
}

} // namespace

QStringList xmpSidecarCandidates(const QString &picture)
{
    const QFileInfo info(picture);
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    return {picture + QStringLiteral(".xmp"), base + QStringLiteral(".xmp"), picture + QStringLiteral(".XMP"),
            base + QStringLiteral(".XMP")};
}

QString xmpHostFormat(const QString &picture)
{
    const QString suffix = QFileInfo(picture).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("jpeg");
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return QStringLiteral("tiff");
    if (suffix == QLatin1String("png"))
        return QStringLiteral("png");
    return {};
}

QByteArray readEmbeddedXmp(const QString &picture)
{
    QFile file(picture);
    if (!regularfile::openOrSayWhy(file))
        return {};
    const QByteArray tagged = tiffXmpTag(picture);
    if (!tagged.isEmpty())
        return tagged;
    for (const qint64 window : {qint64(1) << 20, qint64(8) << 20}) {
        const QByteArray bytes = readAtMost(file, 0, window);
        const qsizetype start = bytes.indexOf("<x:xmpmeta");
        if (start >= 0) {
            const qsizetype end = bytes.indexOf("</x:xmpmeta>", start);
            return end >= 0 ? bytes.mid(start, end + 12 - start) : bytes.mid(start, unclosedTail);
        }
        if (bytes.size() < window)
            return {};
    }
    return {};
}

// The body stays the source's own text with the foreign settings cut out,
// never a tree written out again: the derived DNGs and sidecars carry it
// unchanged, and a sidecar cut at its size limit or not well formed is
// filtered all the same, where an XML parser would refuse it.
QString stripForeignSettings(const QString &source)
{
    QString text = source;
    const qsizetype first = text.indexOf(QLatin1String("<x:xmpmeta"));
    const qsizetype last = text.lastIndexOf(QLatin1String("</x:xmpmeta>"));
    if (first >= 0 && last > first)
        text = text.mid(first, last + 12 - first);
    return removeForeignAttributes(removeForeignElements(text));
}

QByteArray wrapXmpPacket(const QByteArray &body)
{
    static const QByteArray header =
        QByteArrayLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n");
    static const QByteArray trailer = QByteArrayLiteral("\n<?xpacket end=\"w\"?>");
    return header + body + trailer;
}

QByteArray readXmpPacket(const QString &picture)
{
    const bool hosted = !xmpHostFormat(picture).isEmpty();
    QByteArray bytes;
    for (const QString &candidate : xmpSidecarCandidates(picture)) {
        if (hosted && !candidate.startsWith(picture))
            continue;
        QFile sidecar(candidate);
        if (!regularfile::openOrSayWhy(sidecar))
            continue;
        bytes = sidecar.read(maxSidecar);
        break;
    }
    if (bytes.isEmpty())
        bytes = readEmbeddedXmp(picture);
    if (bytes.isEmpty())
        return {};
    return wrapXmpPacket(stripForeignSettings(QString::fromUtf8(bytes)).toUtf8());
}

} // namespace xmp
