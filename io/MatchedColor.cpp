/*
 * Stores one colour fit per picture in a binary side file and returns it only for the key it was
 * saved under. Saving and loading go through the same sequence of magic, key, curve flag, curve,
 * matrix and chroma target, so a change to one needs the same change in the other. On loading, a
 * mismatch or short read yields no record instead of an exception.
 */
#include "io/MatchedColor.h"

#include "io/CacheFiles.h"
#include "io/CommitSaveFile.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace {
const QByteArray kMatchMagic("HVXMATCH1");

// A length-prefixed byte array of at most `limit` bytes; longer is damage.
bool readShort(QDataStream &s, QByteArray &out, quint32 limit)
{
    // Reads by hand the form in which QDataStream writes a QByteArray, a 32-bit length and then
    // the bytes. Checking the length before resizing keeps a damaged file from causing a huge
    // allocation.
    quint32 length = 0;
    s >> length;
    if (s.status() != QDataStream::Ok || length > limit)
        return false;
    out.resize(qsizetype(length));
    return s.readRawData(out.data(), int(length)) == int(length);
}
} // namespace

void saveMatchedColor(const QString &picturePath, const QByteArray &key, const SavedMatchedColor &match)
{
    if (key.isEmpty())
        return;
    const QString path = matchedColorPath(picturePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const auto fail = [&path](const QString &why) {
        throw std::runtime_error(
            QStringLiteral("Could not keep the matched colour in %1: %2.").arg(path, why).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    QDataStream s(&file);
    // Must equal the version set in loadMatchedColor, as it fixes how values are encoded.
    s.setVersion(QDataStream::Qt_6_0);
    s << kMatchMagic << key << match.curveValid;
    for (float v : match.curve)
        s << v;
    for (float v : match.matrix)
        s << v;
    s << match.chromaTarget;
    if (s.status() != QDataStream::Ok) {
        file.cancelWriting();
        fail(QStringLiteral("the data could not be written"));
    }
    if (const QString why = commitWhole(file); !why.isEmpty())
        fail(why);
}

std::optional<SavedMatchedColor> loadMatchedColor(const QString &picturePath, const QByteArray &key)
{
    if (key.isEmpty())
        return std::nullopt;
    QFile file(matchedColorPath(picturePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QDataStream s(&file);
    s.setVersion(QDataStream::Qt_6_0);
    QByteArray magic, stored;
    if (!readShort(s, magic, quint32(kMatchMagic.size())) || magic != kMatchMagic)
        return std::nullopt;
    if (!readShort(s, stored, quint32(key.size())) || stored != key)
        return std::nullopt;
    SavedMatchedColor match;
    s >> match.curveValid;
    for (float &v : match.curve)
        s >> v;
    for (float &v : match.matrix)
        s >> v;
    s >> match.chromaTarget;
    // One check covers all the reads above, because the stream keeps its first error.
    if (s.status() != QDataStream::Ok)
        return std::nullopt;
    return match;
}
