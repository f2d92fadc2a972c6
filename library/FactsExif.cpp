#include "library/FactsReader.h"

#include "library/ExifHead.h"

#include <QtEndian>

#include <algorithm>
#include <limits>
#include <optional>

namespace library {

namespace {

// Reads of n bytes at p only inside the head; anything else reads 0.
quint32 u32(const TiffBlock &b, qint64 p)
{
    if (p < 0 || p + 4 > b.head.size())
        return 0;
    const char *d = b.head.constData() + p;
    return b.littleEndian ? qFromLittleEndian<quint32>(d) : qFromBigEndian<quint32>(d);
}

quint16 u16(const TiffBlock &b, qint64 p)
{
    if (p < 0 || p + 2 > b.head.size())
        return 0;
    const char *d = b.head.constData() + p;
    return b.littleEndian ? qFromLittleEndian<quint16>(d) : qFromBigEndian<quint16>(d);
}

bool insideHead(const TiffBlock &b, qint64 p, qint64 n)
{
    return p >= 0 && p + n <= b.head.size();
}

double rationalAt(const TiffBlock &b, qint64 p)
{
    if (!insideHead(b, p, 8))
        return 0;
    const quint32 denominator = u32(b, p + 4);
    return denominator == 0 ? 0 : double(u32(b, p)) / double(denominator);
}

void readGps(const TiffBlock &b, quint32 offset, Facts &facts)
{
    const qint64 at = b.start + qint64(offset);
    if (!insideHead(b, at, 2))
        return;
    const int count = u16(b, at);
    if (count < 2)
        return;
    facts.gps = true;
    char latRef = 'N';
    char lonRef = 'E';
    double lat = 0;
    double lon = 0;
    bool haveLat = false;
    bool haveLon = false;
    for (int i = 0; i < std::min(count, 64); ++i) {
        const qint64 entry = at + 2 + qint64(i) * 12;
        if (!insideHead(b, entry, 2))
            continue;
        const quint16 tag = u16(b, entry);
        const bool refInside = insideHead(b, entry + 8, 1);
        if (tag == 1 && refInside)
            latRef = b.head[entry + 8];
        else if (tag == 2) {
            lat = readDegrees(b, entry);
            haveLat = true;
        } else if (tag == 3 && refInside)
            lonRef = b.head[entry + 8];
        else if (tag == 4) {
            lon = readDegrees(b, entry);
            haveLon = true;
        }
    }
    if (haveLat && haveLon && (lat != 0 || lon != 0)) {
        facts.latitude = latRef == 'S' ? -lat : lat;
        facts.longitude = lonRef == 'W' ? -lon : lon;
    }
}

} // namespace

double readRational(const TiffBlock &block, qint64 entry)
{
    return rationalAt(block, block.start + qint64(u32(block, entry + 8)));
}

double readDegrees(const TiffBlock &block, qint64 entry)
{
    const qint64 at = block.start + qint64(u32(block, entry + 8));
    return rationalAt(block, at) + rationalAt(block, at + 8) / 60 + rationalAt(block, at + 16) / 3600;
}

void readExposureTags(const TiffBlock &block, quint32 ifdOffset, Facts &facts, quint32 &exifIfdOffset,
                      quint32 &gpsIfdOffset)
{
    const qint64 at = block.start + qint64(ifdOffset);
    if (!insideHead(block, at, 2))
        return;
    const int count = std::min<int>(u16(block, at), 400);
    for (int i = 0; i < count; ++i) {
        const qint64 entry = at + 2 + qint64(i) * 12;
        if (!insideHead(block, entry, 2))
            continue;
        switch (u16(block, entry)) {
        case 33434:
            if (facts.shutter == 0)
                facts.shutter = readRational(block, entry);
            break;
        case 33437:
            if (facts.aperture == 0)
                facts.aperture = readRational(block, entry);
            break;
        case 37386:
            if (facts.focal == 0)
                facts.focal = readRational(block, entry);
            break;
        case 34855:
            if (facts.iso == 0) {
                const quint32 value =
                    u16(block, entry + 2) == 3 ? u16(block, entry + 8) : u32(block, entry + 8);
                facts.iso = int(std::min<quint32>(value, quint32(std::numeric_limits<int>::max())));
            }
            break;
        case 34665:
            exifIfdOffset = u32(block, entry + 8);
            break;
        case 34853:
            gpsIfdOffset = u32(block, entry + 8);
            break;
        default:
            break;
        }
    }
}

void readExifFacts(const QByteArray &head, Facts &facts)
{
    const std::optional<exifhead::Block> found = exifhead::findBlock(head);
    if (!found)
        return;
    const TiffBlock block{head, found->start, found->little};
    quint32 exif = 0;
    quint32 gps = 0;
    readExposureTags(block, found->firstIfd, facts, exif, gps);
    if (exif) {
        quint32 ignored = 0;
        readExposureTags(block, exif, facts, ignored, gps);
    }
    if (gps)
        readGps(block, gps, facts);
}

} // namespace library
