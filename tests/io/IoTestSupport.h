#pragma once
// Helpers of the io tests: an isolated cache folder, the outside checkers
// (exiftool) and a small independent reader of little-endian TIFF directories.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdint>

namespace iotest {

// Points the caches and settings at a fresh temporary folder.
inline void isolate(const QTemporaryDir &dir)
{
    qputenv("HALVEX_DATA_FOLDER", dir.path().toUtf8() + "/data");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8() + "/config");
    QStandardPaths::setTestModeEnabled(true);
}

inline QString exiftool()
{
    return QStringLiteral("/usr/bin/exiftool");
}

inline QByteArray runExiftool(const QStringList &args)
{
    QProcess p;
    p.start(exiftool(), args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// exiftool -j -n of one file: its tags by group-less name.
inline QJsonObject exifJson(const QString &path, const QStringList &extra = {})
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(runExiftool(QStringList{"-j", "-n"} + extra + QStringList{path}));
    return doc.array().isEmpty() ? QJsonObject() : doc.array().first().toObject();
}

// The warnings and errors that exiftool -validate -warning -error -a finds,
// leaving out those listed in `allowed` (matched as substrings).
inline QStringList exifValidation(const QString &path, const QStringList &allowed = {})
{
    const QString out = QString::fromUtf8(runExiftool({"-validate", "-warning", "-error", "-a", "-s", path}));
    QStringList problems;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        const int colon = line.indexOf(':');
        const QString name = line.left(colon).trimmed();
        const QString text = line.mid(colon + 1).trimmed();
        if (name == "Validate" || (name != "Warning" && name != "Error"))
            continue;
        if (std::none_of(allowed.begin(), allowed.end(), [&](const QString &a) { return text.contains(a); }))
            problems << name + ": " + text;
    }
    return problems;
}

// One directory entry as read back from the bytes.
struct Tag {
    quint16 type = 0;
    quint32 count = 0;
    quint32 valueField = 0; // the raw 4-byte field
    QByteArray value;       // the values, inline or out of line
};

using Directory = QMap<quint16, Tag>;

inline int typeSize(quint16 type)
{
    switch (type) {
    case 3:
        return 2;
    case 4:
    case 9:
        return 4;
    case 5:
    case 10:
        return 8;
    default:
        return 1;
    }
}

// The directory at `offset` of a little-endian TIFF held in `bytes`.
inline Directory readDirectory(const QByteArray &bytes, quint32 offset, quint32 *next = nullptr)
{
    Directory dir;
    const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
    if (qint64(offset) + 2 > bytes.size())
        return dir;
    const quint16 n = qFromLittleEndian<quint16>(d + offset);
    for (quint16 i = 0; i < n; ++i) {
        const quint32 at = offset + 2 + 12 * i;
        Tag t;
        const quint16 tag = qFromLittleEndian<quint16>(d + at);
        t.type = qFromLittleEndian<quint16>(d + at + 2);
        t.count = qFromLittleEndian<quint32>(d + at + 4);
        t.valueField = qFromLittleEndian<quint32>(d + at + 8);
        const qint64 size = qint64(t.count) * typeSize(t.type);
        t.value = size <= 4 ? bytes.mid(at + 8, size) : bytes.mid(t.valueField, size);
        dir.insert(tag, t);
    }
    if (next)
        *next = qFromLittleEndian<quint32>(d + offset + 2 + 12 * n);
    return dir;
}

inline quint32 u32(const QByteArray &b, int index = 0)
{
    return qFromLittleEndian<quint32>(b.constData() + 4 * index);
}
inline quint16 u16(const QByteArray &b, int index = 0)
{
    return qFromLittleEndian<quint16>(b.constData() + 2 * index);
}
inline qint32 s32(const QByteArray &b, int index = 0)
{
    return qFromLittleEndian<qint32>(b.constData() + 4 * index);
}

} // namespace iotest
