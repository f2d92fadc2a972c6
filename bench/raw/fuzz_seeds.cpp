// Writes the seed corpus of the mosaic-reader fuzzer: small DNG fixtures of
// every kind our readers take and, given the real samples' folder, the real
// files that fit the fuzzer's length: the LG's lossy DNG as it is, and the
// scanner NEF cut down to its directories (its thumbnail and its picture
// made a few pixels, read from the start of the thumbnail's strip), so that
// the cameras' own directories, opcode list and thumbnail are fuzzed.

#include "platform/Matrix3.h"
#include "raw/DngWriter.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

namespace {

void putLittle32(QByteArray &bytes, qsizetype at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i) & 0xff);
}

// The real samples that fit: false when one cannot be read or written.
bool writeRealSeeds(const QString &samples, const QString &folder)
{
    QFile lg(samples + "/lg-h815-lossy-linear.dng");
    QFile nef(samples + "/nikon-coolscan-iv-ed-scanner.nef");
    if (!lg.open(QIODevice::ReadOnly) || !nef.open(QIODevice::ReadOnly))
        return false;
    QFile lgSeed(folder + "/real-lg-h815.dng");
    if (!lgSeed.open(QIODevice::WriteOnly) || lgSeed.write(lg.readAll()) < 0)
        return false;
    // IFD0 (at 8) holds the 320 x 218 RGB thumbnail, its strip at 11988; the
    // SubIFD (at 9094) the picture. Both become 64 x 48 pixels, the picture's
    // strip right after the thumbnail's, and the file ends there: its
    // directories and maker note make much of the seed.
    constexpr qsizetype kStrip = 11988, kLength = 64 * 48 * 3;
    QByteArray cut = nef.read(kStrip + 2 * kLength);
    if (cut.size() != kStrip + 2 * kLength)
        return false;
    // Width, height, rows per strip and strip length of each, where they lie.
    for (const qsizetype at : {30, 9116})
        putLittle32(cut, at, 64);
    for (const qsizetype at : {42, 150, 9128, 9212})
        putLittle32(cut, at, 48);
    for (const qsizetype at : {162, 9224})
        putLittle32(cut, at, uint32_t(kLength));
    putLittle32(cut, 9176, uint32_t(kStrip + kLength));
    QFile nefSeed(folder + "/real-coolscan-cut.nef");
    return nefSeed.open(QIODevice::WriteOnly) && nefSeed.write(cut) == cut.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    int n = 0;
    auto save = [&](DngFixture f) {
        f.preview = n % 2 == 0;
        f.colorMatrix =
            MatrixRows<double>{0.6461, -0.0907, -0.0882, -0.43, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931};
        f.write(QString("%1/seed-%2.dng").arg(folder).arg(++n));
    };
    using C = DngFixture::Compression;
    for (C c : {C::None, C::Deflate, C::JpegXl}) {
        DngFixture bayer = DngFixture::bayer(24, 16, "RGGB");
        for (size_t i = 0; i < bayer.samples.size(); ++i)
            bayer.samples[i] = uint16_t(i * 37 % 4000);
        bayer.compression = c;
        bayer.white = 4095;
        save(bayer);
        // Active area and default crop, whose values the reader holds inside the frame.
        DngFixture cropped = bayer;
        cropped.activeArea = std::array<int, 4>{2, 2, 14, 22};
        cropped.defaultCrop = std::array<int, 4>{1, 1, 16, 10};
        save(cropped);
        bayer.tileWidth = bayer.tileHeight = 16;
        save(bayer);
        DngFixture xt = DngFixture::xtrans(24, 18);
        xt.compression = c;
        save(xt);
        DngFixture lin;
        lin.kind = DngFixture::Kind::LinearFloat;
        lin.width = 12;
        lin.height = 8;
        lin.floats.assign(12 * 8 * 3, 0.25f);
        lin.compression = c;
        lin.white = 1;
        OpcodeListBuilder ops;
        ops.mapTable({0, 0, 8, 12, 0, 3, 1, 1}, {0, 30000, 65535});
        ops.mapPolynomial({0, 0, 8, 12, 0, 3, 2, 2}, {0.1, 1.0, 0.5});
        lin.opcodeList2 = ops.bytes();
        save(lin);
    }
    if (argc == 3) {
        const QString samples = QString::fromLocal8Bit(argv[2]);
        if (!QDir(samples).exists())
            std::fprintf(stderr, "the real samples are not here, seeded without them: %s\n", argv[2]);
        else if (!writeRealSeeds(samples, folder))
            return 1;
    }
    return 0;
}
