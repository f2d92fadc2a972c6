#pragma once
// Our own reading of DNG image data where LibRaw 0.20 cannot: JPEG XL tiles,
// deflate-compressed data and uncompressed floating-point data. The pixels
// become one float array of width x height x samples; all sizes are checked
// against the file before anything is allocated.

#include "picture/RawMosaic.h"
#include "tiff/TiffFile.h"

#include <cstdint>
#include <string>
#include <vector>

struct DngImage {
    int width = 0;
    int height = 0;
    int samples = 0;      // per pixel
    bool isFloat = false; // SampleFormat 3
    int bits = 0;
    std::vector<float> values; // integer data in its stored range
};

// True when LibRaw cannot read the raw image of this file and we do.
bool needsOwnDngReader(const tiff::TiffFile &file);
// Decodes the raw image. Throws std::runtime_error with a reason (no path).
DngImage readDngImage(const tiff::TiffFile &file, const std::vector<uint8_t> &bytes);
// Checks that every strip or tile of the raw image lies inside the file and,
// uncompressed, covers the image. Returns an empty text when it does, else
// the reason.
std::string checkDngExtents(const tiff::TiffFile &file);
// Fills make, model, size, crop, pattern, levels, matrix and as-shot white
// of a mosaic from the DNG's own tags, and its shot data from IFD0 and Exif.
void fillFromDngTags(const tiff::TiffFile &file, RawMosaic &mosaic);
// The colour matrix (XYZ to camera) for the D65 illuminant, else the first one,
// of those that can be used (finite, with an inverse); false when the file
// has none that can.
bool dngColourMatrix(const tiff::TiffFile &file, Matrix3 &matrix);
// A matrix tag's values as the decode sees them: a rational with a zero
// denominator (1/0, 0/0) is no number; empty without the tag.
std::vector<double> matrixValuesOf(const tiff::TiffFile &file, uint16_t tag);
// True when the file has an AsShotNeutral that cannot be used: not three
// numbers, a channel not above zero or near zero beside the others, values
// of no sane size. The readers then leave the mosaic's as-shot neutral at 0.
bool dngAsShotNeutralDamaged(const tiff::TiffFile &file);
// True when the file has a colour matrix but none that can be used.
bool dngColourMatrixDamaged(const tiff::TiffFile &file);
// The words for such a file, after "path: ".
inline constexpr const char *kDamagedColourMatrix =
    "the file's color matrix is damaged: it holds values that are not numbers, or cannot be inverted";
// Both colour matrices with their lights' temperatures, when the file has two
// under lights of known, different temperatures and both can be inverted;
// false (and `dual` untouched) otherwise.
bool dngDualIlluminant(const tiff::TiffFile &file, DualIlluminant &dual);
// The correlated colour temperature in kelvin of an Exif LightSource code as
// DNG calibration illuminants use them; 0 for a code of no known temperature.
double lightSourceTemperature(double code);
// A real read from a file as a float: finite values beyond float's range are
// held at its largest magnitude.
float floatOf(double value);
// The opcodes of OpcodeList2 a reader has applied itself: LibRaw maps the
// values of lossy JPEG tiles through the list's MapPolynomial opcodes as it
// decodes them (over their whole planes), and applying them a second time
// darkens the picture and tints it with the polynomials' channel gains.
enum class OpcodesApplied { None, Polynomials };
OpcodesApplied opcodesLibRawApplies(const tiff::TiffFile &file);
// Applies the MapTable and MapPolynomial opcodes of the raw image's
// OpcodeList2, in the list's order, to linear RGB (width x height x 3),
// leaving out those the reader has applied.
void applyOpcodeList2(const tiff::TiffFile &file, std::vector<float> &linear, int width, int height,
                      OpcodesApplied applied = OpcodesApplied::None);
// The shot facts of a TIFF-based RAW's own Exif over another reader's: an
// exposure time or f-number the file gives as 0 is unknown (LibRaw would
// take the APEX values beside it, 1 s and f/1.0); ISO and capture time fill
// in where the other reader found none.
void keepExifShotFacts(const tiff::TiffFile &file, RawMosaic &mosaic);
