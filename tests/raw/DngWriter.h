#pragma once
// A small DNG writer for test fixtures: Bayer and X-Trans mosaics, linear RGB
// (16-bit or float), uncompressed, deflate or JPEG XL tiles, with the colour,
// level, crop, orientation and shot tags the readers take, and a preview.

#include "platform/Matrix3.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DngFixture {
    enum class Kind { Mosaic, LinearU16, LinearFloat };
    enum class Compression { None, Deflate, JpegXl };

    Kind kind = Kind::Mosaic;
    Compression compression = Compression::None;
    int width = 64;
    int height = 64;
    int cfaSize = 2;                         // 2 or 6
    std::array<std::array<int, 6>, 6> cfa{}; // colour codes 0 red, 1 green, 2 blue
    std::vector<uint16_t> samples;           // mosaic: w x h; LinearU16: w x h x 3
    std::vector<float> floats;               // LinearFloat: w x h x 3
    int bitsPerSample = 16;                  // LinearFloat: 16 writes half floats, anything else single ones
    std::array<int, 4> black{0, 0, 0, 0}; // 2 x 2 repeat, row by row
    double white = 65535;                 // 0 writes a WhiteLevel of 0
    std::optional<MatrixRows<double>> colorMatrix;
    int calibrationIlluminant1 = 21; // Exif LightSource code of colorMatrix
    // A second calibration: ColorMatrix2 under CalibrationIlluminant2.
    std::optional<MatrixRows<double>> colorMatrix2;
    int calibrationIlluminant2 = 21;
    std::optional<std::array<double, 3>> asShotNeutral;
    std::optional<std::array<int, 4>> defaultCrop; // left, top, width, height
    std::optional<std::array<int, 4>> activeArea;  // top, left, bottom, right
    int orientation = 1;
    std::string make = "Halvex Labs";
    std::string model = "Testcam 1";
    int tileWidth = 0; // 0: one strip (None/Deflate) or one tile (JpegXl)
    int tileHeight = 0;
    double exposureTime = 0.01;
    double fNumber = 4.0;
    int iso = 200;
    double focalLength = 35.0;
    std::string lensModel = "Fixture Lens 35mm  ";
    std::string artist;
    std::optional<double> baselineExposure;
    QByteArray opcodeList2;
    QByteArray opcodeList3; // applied after demosaicing: the lens warp
    std::string lensMake;
    // Further entries of the raw image's directory: makers' own tags.
    struct Tag {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        QByteArray data; // as stored, little-endian
    };
    std::vector<Tag> makerTags;
    bool preview = true;
    // A camera JPEG kept as a preview in a SubIFD (compression 7) beside the
    // raw image; written when not empty.
    QByteArray jpegPreview;
    // JPEG XL previews (compression 52546, RGB), each in a SubIFD after the
    // JPEG one: codestreams given piece by piece, row by row.
    struct JxlPreview {
        int width = 0;
        int height = 0;
        int tileWidth = 0; // 0: strips
        int tileHeight = 0;
        int rowsPerStrip = 0; // strips: 0 writes no RowsPerStrip
        std::vector<QByteArray> pieces;
    };
    std::vector<JxlPreview> jxlPreviews;

    static DngFixture bayer(int width, int height, const char *order); // "RGGB", "BGGR", ...
    static DngFixture xtrans(int width, int height);
    QByteArray bytes() const;
    bool write(const QString &path) const;
};

// One lossless JPEG XL codestream of w x h pixels with `channels` samples each.
// Integer data (bits < 32) is given in its stored range; float data as is.
QByteArray encodeJpegXl(const std::vector<float> &values, int width, int height, int channels, int bits,
                        bool isFloat);

// A big-endian OpcodeList2 builder.
struct OpcodeListBuilder {
    QByteArray body;
    int count = 0;
    void mapTable(std::array<int, 8> area, const std::vector<uint16_t> &table);
    void mapPolynomial(std::array<int, 8> area, const std::vector<double> &coefficients);
    void other(uint32_t id, const QByteArray &params);
    QByteArray bytes() const;
};
