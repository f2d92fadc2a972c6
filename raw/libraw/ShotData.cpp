#include "raw/libraw/ShotData.h"
#include "raw/RawRoads.h"
#include "raw/dng/DngImage.h"
#include "raw/tiff/LibRawChecks.h"
#include "tiff/ByteSource.h"
#include "tiff/TiffFile.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

std::string trimmed(const char *text, size_t capacity)
{
    std::string s(text, strnlen(text, capacity));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

const char *fujiLook(unsigned mode)
{
    switch (mode) {
    case 0x000:
        return "Provia/Standard";
    case 0x100:
    case 0x110:
    case 0x120:
    case 0x130:
    case 0x300:
        return "Astia/Soft";
    case 0x200:
    case 0x400:
        return "Velvia/Vivid";
    case 0x500:
        return "Pro Neg. Std";
    case 0x501:
        return "Pro Neg. Hi";
    case 0x600:
        return "Classic Chrome";
    case 0x700:
        return "Eterna";
    case 0x800:
        return "Classic Negative";
    case 0x900:
        return "Eterna Bleach Bypass";
    case 0xA00:
        return "Nostalgic Neg.";
    case 0xB00:
        return "Reala Ace";
    default:
        return nullptr;
    }
}

} // namespace

void makerLookName(LibRaw &raw, RawMosaic &m)
{
    const libraw_data_t &d = raw.imgdata;
    switch (d.sizes.flip) {
    case 3:
        m.orientation = 3;
        break;
    case 5:
        m.orientation = 8;
        break;
    case 6:
        m.orientation = 6;
        break;
    default:
        m.orientation = 1;
        break;
    }
    m.iso = d.other.iso_speed;
    if (std::strncmp(d.idata.make, "Fuji", 4) == 0) {
        const float shift = d.makernotes.fuji.ExpoMidPointShift;
        if (std::fabs(shift) < 100.0f)
            m.exposureMidpointShift = shift;
        if (d.makernotes.fuji.DevelopmentDynamicRange != 65535)
            m.developmentDynamicRange = d.makernotes.fuji.DevelopmentDynamicRange;
        if (const char *look = fujiLook(d.makernotes.fuji.FilmMode))
            m.makerLook = look;
    }
    if (std::strncmp(d.idata.make, "Canon", 5) == 0)
        m.highlightTonePriority = d.makernotes.canon.HighlightTonePriority;
    if (d.color.dng_levels.baseline_exposure > -999.0f)
        m.baselineExposure = d.color.dng_levels.baseline_exposure;
    m.lensMake = trimmed(d.lens.LensMake, sizeof d.lens.LensMake);
    m.lens = trimmed(d.lens.Lens, sizeof d.lens.Lens);
    m.focalLength = d.other.focal_len;
    if (m.focalLength > 0.0f && d.lens.FocalLengthIn35mmFormat != 0)
        m.cropFactor = float(d.lens.FocalLengthIn35mmFormat) / m.focalLength;
    m.shutter = d.other.shutter;
    m.aperture = d.other.aperture;
    m.focal35 = d.lens.FocalLengthIn35mmFormat;
    m.minFocal = d.lens.MinFocal;
    m.maxFocal = d.lens.MaxFocal;
    m.maxApertureAtMinFocal = d.lens.MaxAp4MinFocal;
    m.maxApertureAtMaxFocal = d.lens.MaxAp4MaxFocal;
    m.timestamp = int64_t(d.other.timestamp);
    m.artist = trimmed(d.other.artist, sizeof d.other.artist);
    m.description = trimmed(d.other.desc, sizeof d.other.desc);
    const libraw_gps_info_t &gps = d.other.parsed_gps;
    if (gps.gpsparsed) {
        m.hasGps = true;
        for (int i = 0; i < 3; ++i) {
            m.latitude[i] = gps.latitude[i];
            m.longitude[i] = gps.longitude[i];
        }
        m.altitude = gps.altitude;
        m.latitudeRef = gps.latref;
        m.longitudeRef = gps.longref;
        m.altitudeRef = gps.altref;
        m.gpsStatus = gps.gpsstatus;
    }
}

void readMakerLook(const std::string &path, RawMosaic &mosaic)
{
    if (const LibRawFile raw = openLibRaw(path))
        makerLookName(*raw, mosaic);
    const tiff::FileSource source(path);
    keepExifShotFacts(tiff::TiffFile(source), mosaic);
}
