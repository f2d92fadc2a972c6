#include "library/FactsReader.h"

#include "library/ExifHead.h"
#include "tiff/TiffFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace library {

namespace {

using tiff::TiffFile;

// An unsigned RATIONAL at a position of the head; 0 outside it or over 0.
double rationalAt(const TiffFile &file, uint64_t position)
{
    const std::vector<uint8_t> bytes = file.bytes(position, 8);
    if (bytes.empty())
        return 0;
    const quint32 denominator = tiff::u32(bytes.data() + 4, file.littleEndian());
    return denominator == 0 ? 0 : double(tiff::u32(bytes.data(), file.littleEndian())) / double(denominator);
}

// Where an entry's value field points, from the start of the head.
uint64_t pointedAt(const TiffFile &file, const TiffFile::Entry &entry)
{
    return file.base() + file.u32(entry.field);
}

double readRational(const TiffFile &file, const TiffFile::Entry &entry)
{
    return rationalAt(file, pointedAt(file, entry));
}

// Degrees, minutes and seconds as three RATIONALs.
double readDegrees(const TiffFile &file, const TiffFile::Entry &entry)
{
    const uint64_t at = pointedAt(file, entry);
    return rationalAt(file, at) + rationalAt(file, at + 8) / 60 + rationalAt(file, at + 16) / 3600;
}

void readGps(const TiffFile &file, quint32 offset, Facts &facts)
{
    const uint64_t at = file.base() + offset;
    if (at > file.fileSize() || file.fileSize() - at < 2 || file.u16(at) < 2)
        return;
    facts.gps = true;
    char latRef = 'N';
    char lonRef = 'E';
    double lat = 0;
    double lon = 0;
    bool haveLat = false;
    bool haveLon = false;
    for (const auto &[tag, entry] : file.directory(offset, 64)) {
        const std::vector<uint8_t> ref = file.bytes(entry.field, 1);
        if (tag == 1 && !ref.empty())
            latRef = char(ref[0]);
        else if (tag == 2) {
            lat = readDegrees(file, entry);
            haveLat = true;
        } else if (tag == 3 && !ref.empty())
            lonRef = char(ref[0]);
        else if (tag == 4) {
            lon = readDegrees(file, entry);
            haveLon = true;
        }
    }
    if (haveLat && haveLon && (lat != 0 || lon != 0)) {
        facts.latitude = latRef == 'S' ? -lat : lat;
        facts.longitude = lonRef == 'W' ? -lon : lon;
    }
}

double knownOrZero(double value)
{
    return value > 0 && std::isfinite(value) ? value : 0.0;
}

// Exposure tags of one directory, filling fields still 0; hands back the
// Exif and GPS directory pointers.
void readExposureTags(const TiffFile &file, quint32 ifdOffset, Facts &facts, UnknownExposure &unknown,
                      quint32 &exifIfdOffset, quint32 &gpsIfdOffset)
{
    for (const auto &[tag, entry] : file.directory(ifdOffset, 400)) {
        switch (tag) {
        case 33434:
            if (facts.shutter == 0) {
                facts.shutter = knownOrZero(readRational(file, entry));
                unknown.shutter = facts.shutter == 0;
            }
            break;
        case 33437:
            if (facts.aperture == 0) {
                facts.aperture = knownOrZero(readRational(file, entry));
                unknown.aperture = facts.aperture == 0;
            }
            break;
        case 37386:
            if (facts.focal == 0)
                facts.focal = readRational(file, entry);
            break;
        case 34855:
            if (facts.iso == 0) {
                const quint32 value = entry.type == 3 ? file.u16(entry.field) : file.u32(entry.field);
                facts.iso = int(std::min<quint32>(value, quint32(std::numeric_limits<int>::max())));
            }
            break;
        case 34665:
            exifIfdOffset = file.u32(entry.field);
            break;
        case 34853:
            gpsIfdOffset = file.u32(entry.field);
            break;
        default:
            break;
        }
    }
}

} // namespace

void readExifFacts(const QByteArray &head, Facts &facts, UnknownExposure *unknown)
{
    UnknownExposure ignoredUnknown;
    UnknownExposure &given = unknown ? *unknown : ignoredUnknown;
    const std::optional<exifhead::Block> found = exifhead::findBlock(head);
    if (!found)
        return;
    const tiff::MemorySource source(reinterpret_cast<const uint8_t *>(head.constData()),
                                    uint64_t(head.size()));
    const TiffFile file(source, uint64_t(found->start), found->little);
    quint32 exif = 0;
    quint32 gps = 0;
    readExposureTags(file, found->firstIfd, facts, given, exif, gps);
    if (exif) {
        quint32 ignored = 0;
        readExposureTags(file, exif, facts, given, ignored, gps);
    }
    if (gps)
        readGps(file, gps, facts);
}

} // namespace library
