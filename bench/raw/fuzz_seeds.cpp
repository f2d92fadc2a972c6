// Writes the seed corpus of the mosaic-reader fuzzer: small DNG fixtures of
// every kind our readers take and, given the real samples' folder, the real
// files that fit the fuzzer's length: the LG's lossy DNG as it is, and the
// scanner NEF cut down to its thumbnail (its picture made 64 x 48 pixels
// read from the thumbnail's strip), so that the camera's own directories,
// opcode list and thumbnail are fuzzed.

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
    // IFD0's 320 x 218 RGB strip ends at 221268; the SubIFD (at 9094) holds
    // the picture: its width, height, strip offset, rows per strip and count.
    QByteArray cut = nef.read(221268);
    if (cut.size() != 221268)
        return false;
    putLittle32(cut, 9116, 64);
    putLittle32(cut, 9128, 48);
    putLittle32(cut, 9176, 11988);
    putLittle32(cut, 9212, 48);
    putLittle32(cut, 9224, 64 * 48 * 3);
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
