/*
 * Stores decoded pictures on disk and gives them back when the decode key still matches. A file
 * holds the magic, the key, the metadata block, width, height and a three-channel JPEG XL
 * codestream, in that order, and writer and readers must agree on it. The key hashes the picture
 * file's identity together with the decode settings, so a change in either makes the stored file a
 * miss. Reading checks the cheap parts first, decodes the pixels late, and finally renews the
 * file's time, by which pruning picks the oldest.
 */
#include "io/QuickPreview.h"

#include "HalvexVersion.h"
#include "io/CacheFiles.h"
#include "io/JxlFloat.h"
#include "io/QuickPreviewMeta.h"
#include "io/QuickPreviewSelfTest.h"
#include "raw/CameraColourTable.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {
// The length is given because the magic contains a zero byte, at which a plain C string would end.
const QByteArray kPreviewMagic("HVXQPV\x00\x01", 8);

// A cached picture is a preview-size decode; anything larger is damage.
constexpr qint64 kMaxPixels = qint64(1) << 27;

// As a QByteArray the text goes into the stream with its length, so in the key "ab" followed by
// "c" differs from "a" followed by "bc".
QByteArray bytesOf(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// A length-prefixed byte array whose length is checked against the bytes left.
bool readChecked(QDataStream &s, QByteArray &out)
{
    quint32 length = 0;
    s >> length;
    // 0xFFFFFFFF is Qt's mark for a null array, not a length. The test against the remaining bytes
    // comes before the resize, so a damaged length cannot cause a huge allocation.
    if (s.status() != QDataStream::Ok || length == 0xFFFFFFFFu ||
        qint64(length) > s.device()->bytesAvailable())
        return false;
    out.resize(qsizetype(length));
    return s.readRawData(out.data(), int(length)) == int(length);
}
} // namespace

QByteArray cacheAppVersion()
{
    return QByteArrayLiteral(HALVEX_VERSION);
}

// Every value that is streamed here changes the hash, as does the order. A decode setting that
// alters the picture must be added, or a picture made with the old value would be returned for the
// new one.
QByteArray quickPreviewKey(const DecodeKey &key)
{
    const QFileInfo file(key.path);
    if (!file.exists())
        return {};
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        // Modification time and size stand for the file's content, which is not read.
        s << qint32(1) << cacheAppVersion() << cachePathOf(key.path)
          << qint64(file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch())
          << qint64(file.size());
        s << bytesOf(key.whiteBalance) << bytesOf(key.filmLight) << key.temperature << key.tint
          << qint32(key.previewSize) << bytesOf(key.cameraProfile) << key.lensCorrection
          << key.removeChromaticAberration << qint32(key.aiDenoise) << key.reportProgress
          << bytesOf(key.highlights) << key.plainToneMapper << bytesOf(key.demosaic)
          << bytesOf(key.lensProfile) << key.noiseReduction << qint32(key.colorNoise)
          << qint32(key.luminanceNoise) << key.convertNegative;
        const filmichl::Settings &f = key.filmic;
        s << f.threshold << f.transition << f.bloomReconstruct << f.grayColorful << f.structureTexture
          << f.noise << qint32(f.iterations);
        // The hue goes in only while the fill is on, so changing it with the amount at 0 keeps the
        // key.
        if (f.fillAmount > 0)
            s << f.fillHue << f.fillAmount;
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

bool writeQuickPreview(const QString &picturePath, const QByteArray &key, const DecodedPicture &picture)
{
    const int width = picture.width;
    const int height = picture.height;
    // The sign tests come before the casts to size_t, where a negative side would turn into a huge
    // number.
    if (picture.channels != 4 || key.isEmpty() || width <= 0 || height <= 0 ||
        picture.pixels.size() < size_t(width) * size_t(height) * 4)
        return false;
    const size_t count = size_t(width) * size_t(height);
    std::vector<float> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const float *p = picture.pixels.data() + i * 4;
        // Written as a negated equality so that a NaN alpha is refused too. Alpha is not stored,
        // and readQuickPreview fills in 1 for it.
        if (!(p[3] == 1.0f))
            return false; // only opaque pictures are kept
        rgb[i * 3] = p[0];
        rgb[i * 3 + 1] = p[1];
        rgb[i * 3 + 2] = p[2];
    }
    QByteArray codestream;
    if (!encodeJxlFloat(rgb, width, height, codestream))
        return false;
    // The check only prints a line; a failed decode here does not stop the file from being
    // written.
    if (qEnvironmentVariableIsSet("HALVEX_QP_SELFTEST")) {
        unset::Buffer<float> decoded;
        if (decodeJxlFloat(codestream, width, height, decoded))
            std::fputs(quickPreviewSelfTestLine(rgb, decoded.data(), codestream.size()).constData(), stderr);
    }
    const QByteArray meta = writeQuickPreviewMeta(picture);

    const QString path = quickPreviewPath(picturePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target on commit, so an earlier
    // preview stays in place until the new one is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream s(&file);
    s.setVersion(QDataStream::Qt_6_0);
    s.writeRawData(kPreviewMagic.constData(), int(kPreviewMagic.size()));
    s << key << meta << qint32(width) << qint32(height) << codestream;
    if (s.status() != QDataStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.flush() && file.commit();
}

std::optional<DecodedPicture> readQuickPreview(const QString &picturePath, const QByteArray &key,
                                               const std::string &cameraColourPath)
{
    if (key.isEmpty())
        return std::nullopt;
    const QString path = quickPreviewPath(picturePath);
    QByteArray meta, codestream;
    qint32 width = 0, height = 0;
    {
        // The block closes the file before the slow decoding and before it is opened again to
        // renew its time.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QDataStream s(&file);
        s.setVersion(QDataStream::Qt_6_0);
        char magic[8];
        if (s.readRawData(magic, 8) != 8 || QByteArray(magic, 8) != kPreviewMagic)
            return std::nullopt;
        QByteArray stored;
        // The key is compared before anything else is read, so an outdated preview costs only a
        // few bytes of reading.
        if (!readChecked(s, stored) || stored != key)
            return std::nullopt;
        if (!readChecked(s, meta))
            return std::nullopt;
        s >> width >> height;
        if (!readChecked(s, codestream) || s.status() != QDataStream::Ok)
            return std::nullopt;
        // The product is taken in 64 bits, where two 32-bit sides cannot overflow. 16384 x 8192 is
        // exactly the limit and still passes.
        if (width <= 0 || height <= 0 || qint64(width) * qint64(height) > kMaxPixels)
            return std::nullopt;
    }

    DecodedPicture picture;
    // A damaged array count throws and a short block returns false; both count as a miss.
    try {
        if (!readQuickPreviewMeta(meta, picture))
            return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!decodeJxlFloat(codestream, width, height, picture.pixels))
        return std::nullopt;
    picture.width = width;
    picture.height = height;
    picture.channels = 4;
    for (size_t i = 3; i < picture.pixels.size(); i += 4)
        picture.pixels[i] = 1.0f;

    // The file keeps only the flag, not the pointer, so the entry is looked up again by the make
    // and model just read from the metadata. Without an entry the picture would lack colour data
    // it was decoded with, so it is a miss.
    if (picture.hasCameraColour) {
        const CameraColour *entry = nullptr;
        if (!cameraColourPath.empty()) {
            try {
                entry = findCameraColour(cameraColours(cameraColourPath), picture.mosaic.make,
                                         picture.mosaic.model);
            } catch (const std::exception &) {
                entry = nullptr;
            }
        }
        if (!entry)
            return std::nullopt;
        picture.cameraColour = entry;
    }

    // Marks the preview as just used, since pruneQuickPreviews removes the oldest times first.
    // ReadWrite keeps the contents, which WriteOnly would truncate. A failure here does not matter
    // to the caller.
    QFile touch(path);
    if (touch.open(QIODevice::ReadWrite))
        touch.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    return picture;
}

// Cheaper than readQuickPreview, but true does not promise that a full read succeeds: metadata and
// codestream are not looked at.
bool quickPreviewValid(const QString &picturePath, const QByteArray &key)
{
    if (key.isEmpty())
        return false;
    QFile file(quickPreviewPath(picturePath));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream s(&file);
    s.setVersion(QDataStream::Qt_6_0);
    char magic[8];
    if (s.readRawData(magic, 8) != 8 || QByteArray(magic, 8) != kPreviewMagic)
        return false;
    QByteArray stored;
    return readChecked(s, stored) && stored == key;
}

// Looks only for the file, so a preview with an outdated key also counts.
bool hasQuickPreview(const QString &picturePath)
{
    return QFileInfo::exists(quickPreviewPath(picturePath));
}
