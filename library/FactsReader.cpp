#include "library/FactsReader.h"

#include "library/ExifHead.h"
#include "library/PictureInfo.h"
#include "library/RatingLabel.h"
#include "library/ThumbnailCache.h"
#include "library/XmpFields.h"
#include "readers/XmpPacket.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "raw/libraw/LibRawOpen.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

namespace library {

namespace {

bool isFactsRaw(const QString &path)
{
    return thumbs::rawSuffixes().contains(QFileInfo(path).suffix().toLower());
}

// LibRaw fills what the EXIF left out; what it gives as unknown stays so
// (LibRaw would take the APEX values beside them: 1 s and f/1.0).
void readLibRaw(const QString &path, Facts &facts, const UnknownExposure &unknown)
{
    LibRawFile raw;
    try {
        raw = openLibRaw(QFile::encodeName(path).toStdString());
    } catch (const std::runtime_error &) {
        return; // LibRaw's parser would not survive it
    }
    if (!raw)
        return;
    const auto &other = raw->imgdata.other;
    if (facts.iso == 0 && other.iso_speed > 0 && other.iso_speed < 2e9f)
        facts.iso = int(std::lround(other.iso_speed));
    if (facts.aperture == 0 && !unknown.aperture && other.aperture > 0)
        facts.aperture = other.aperture;
    if (facts.shutter == 0 && !unknown.shutter && other.shutter > 0)
        facts.shutter = other.shutter;
    if (facts.focal == 0 && other.focal_len > 0)
        facts.focal = other.focal_len;
    const auto &gps = other.parsed_gps;
    if (gps.gpsparsed) {
        facts.gps = true;
        if (facts.latitude == 0 && facts.longitude == 0) {
            const float lat = gps.latitude[0] + gps.latitude[1] / 60.0f + gps.latitude[2] / 3600.0f;
            const float lon = gps.longitude[0] + gps.longitude[1] / 60.0f + gps.longitude[2] / 3600.0f;
            facts.latitude = gps.latref == 'S' ? -double(lat) : double(lat);
            facts.longitude = gps.longref == 'W' ? -double(lon) : double(lon);
        }
    }
}

void readXmpFields(const xmp::XmpTree &packet, Facts &facts)
{
    const auto value = [&](const char *name) { return xmpValue(packet, QString::fromLatin1(name)); };
    const auto list = [&](const char *name, QStringList &field) {
        field.append(xmpList(packet, QString::fromLatin1(name)));
    };
    facts.title = value("dc:title");
    facts.caption = value("dc:description");
    facts.creator = value("dc:creator");
    facts.copyright = value("dc:rights");
    facts.city = value("photoshop:City");
    facts.state = value("photoshop:State");
    facts.country = value("photoshop:Country");
    double lat = 0;
    double lon = 0;
    if (parseGpsCoordinate(xmpValue(packet, QStringLiteral("exif:GPSLatitude")), lat) &&
        parseGpsCoordinate(xmpValue(packet, QStringLiteral("exif:GPSLongitude")), lon)) {
        facts.gps = true;
        facts.latitude = lat;
        facts.longitude = lon;
    }
    facts.sublocation = value("Iptc4xmpCore:Location");
    facts.altText = value("Iptc4xmpCore:AltTextAccessibility");
    facts.event = value("Iptc4xmpExt:Event");
    list("Iptc4xmpExt:PersonInImage", facts.people);
    list("quellan:PetShown", facts.pets);
    list("lr:hierarchicalSubject", facts.hierarchy);
    facts.category = value("quellan:Category");
    facts.client = value("quellan:Client");
    facts.status = value("quellan:Status");
    facts.film = value("quellan:Film");
    facts.locationStatus = value("quellan:LocationStatus");
    facts.locationAccess = value("quellan:LocationAccess");
    facts.locationNotes = value("quellan:LocationNotes");
    for (const auto &[key, label] : filmDetailFields()) {
        const QString detail = xmpValue(packet, QStringLiteral("quellan:") + key);
        if (!detail.isEmpty())
            facts.filmDetails.append({label, detail});
    }
}

} // namespace

Facts readFacts(const QString &path)
{
    Facts facts;
    facts.bytes = QFileInfo(path).size();
    const thumbs::PictureInfo info = thumbs::readPictureInfo(path);
    facts.camera = info.camera;
    facts.lens = info.lens;
    facts.keywords = info.keywords;
    facts.taken = thumbs::exifCaptureTime(path);
    UnknownExposure unknown;
    readExifFacts(exifhead::readHead(path), facts, &unknown);
    if ((facts.iso == 0 || facts.aperture == 0 || facts.focal == 0) && isFactsRaw(path))
        readLibRaw(path, facts, unknown);
    if (facts.aperture > 0 && facts.aperture <= 1.0 && !(facts.focal > 0))
        facts.aperture = 0;
    readXmpFields(xmp::XmpTree(xmp::readXmpPacket(path)), facts);
    const xmp::RatingLabel rating = xmp::readRatingAndLabel(path);
    facts.stars = rating.rating;
    facts.label = rating.label;
    return facts;
}

QStringList readHierarchicalKeywords(const QString &path)
{
    return xmpList(xmp::XmpTree(xmp::readXmpPacket(path)), u"lr:hierarchicalSubject");
}

} // namespace library
