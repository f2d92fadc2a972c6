#include "raw/libraw/ShotData.h"
#include "picture/Orientation.h"
#include "raw/RawRoads.h"
#include "raw/dng/DngImage.h"
#include "raw/tiff/LibRawChecks.h"
#include "tiff/ByteSource.h"
#include "tiff/TiffFile.h"

#include <algorithm>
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

// The white of a frame whose camera chose its white balance itself and kept
// no result of it (LibRaw marks such a file with a red multiplier of -1: the
// Canon EOS D30's CRW under Auto white balance): the mean camera RGB of the
// picture area, in blocks of 8 x 8 photosites that hold no clipped one, as
// LibRaw develops such a frame. Green 1; the road's own white stays when
// every block holds a clipped photosite.
void whiteOfPicture(RawMosaic &m)
{
    const int n = m.patternSize;
    if (n != 2 || m.samples.size() != size_t(m.width) * size_t(m.height))
        return;
    const int left = std::max(0, m.crop[0]), top = std::max(0, m.crop[1]);
    const int right = std::min(m.width, left + m.crop[2]), bottom = std::min(m.height, top + m.crop[3]);
    const float clipped = m.white - 25.0f;
    double total[3] = {}, count[3] = {};
    for (int row = top; row < bottom; row += 8)
        for (int col = left; col < right; col += 8) {
            double sum[3] = {}, seen[3] = {};
            bool clip = false;
            for (int y = row; y < std::min(row + 8, bottom) && !clip; ++y)
                for (int x = col; x < std::min(col + 8, right); ++x) {
                    const float v = float(m.samples[size_t(y) * size_t(m.width) + size_t(x)]);
                    if (v > clipped) {
                        clip = true;
                        break;
                    }
                    const int c = std::clamp(m.pattern[y % 2][x % 2], 0, 2);
                    sum[c] += std::max(0.0f, v - m.black[y % 2][x % 2]);
                    seen[c] += 1.0;
                }
            if (clip)
                continue;
            for (int c = 0; c < 3; ++c) {
                total[c] += sum[c];
                count[c] += seen[c];
            }
        }
    double mean[3];
    for (int c = 0; c < 3; ++c) {
        mean[c] = count[c] > 0.0 ? total[c] / count[c] : 0.0;
        if (!(mean[c] > 0.0))
            return;
    }
    m.asShotNeutral[0] = float(mean[0] / mean[1]);
    m.asShotNeutral[1] = 1.0f;
    m.asShotNeutral[2] = float(mean[2] / mean[1]);
}

} // namespace

void makerLookName(LibRaw &raw, RawMosaic &m)
{
    const libraw_data_t &d = raw.imgdata;
    // LibRaw marks a frame whose camera kept no white of its own with a red
    // multiplier of -1. A DNG always names its white: one that reads so has
    // a damaged AsShotNeutral, which the readers take for none (daylight).
    if (d.color.cam_mul[0] == -1.0f && d.idata.dng_version == 0)
        whiteOfPicture(m);
    m.orientation = orientation::fromLibRawFlip(d.sizes.flip);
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
