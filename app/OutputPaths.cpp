/*
 * Tells from a path's text and the present state of the disk why a run could not write there,
 * without creating or opening anything. The tests build on one another: the text of the path, then
 * its place on the disk, then the suffix of an image. The first reason found is the one returned.
 */
#include "app/OutputPaths.h"

#include "app/OptionText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QStringList>

namespace optionchecks {

namespace {

// The longest name of one file or folder the file systems take, in bytes.
constexpr qsizetype kLongestName = 255;

QString pathReason(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no path is given");
    if (hasControlCharacters(path))
        return QStringLiteral("a path cannot hold a line break or another control character");
    // The limit is for each name between slashes, not for the whole path, and counts encoded
    // bytes: 128 letters of two bytes each make 256 and are refused.
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (QFile::encodeName(name).size() > kLongestName)
            return QStringLiteral("a name in it is longer than the %1 bytes a file name may have")
                .arg(kLongestName);
    return {};
}

} // namespace

QString outputFileReason(const QString &path)
{
    if (const QString reason = pathReason(path); !reason.isEmpty())
        return reason;
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("it is a folder");
    // A bare name such as "out.png" is resolved against the current folder, which then is the
    // folder tested.
    if (!QFileInfo(info.absolutePath()).isDir())
        return QStringLiteral("its folder %1 does not exist")
            .arg(QDir::toNativeSeparators(info.absolutePath()));
    return {};
}

QString imageFileReason(const QString &path)
{
    if (const QString reason = outputFileReason(path); !reason.isEmpty())
        return reason;
    // Only the part after the last dot counts, in lower case to match the writers' list: "a.b.PNG"
    // gives "png".
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty())
        return QStringLiteral("it has no suffix to choose the image format by");
    if (!QImageWriter::supportedImageFormats().contains(suffix.toLatin1()))
        return QStringLiteral("no image writer knows the suffix \"%1\"").arg(suffix);
    return {};
}

QString outputFolderReason(const QString &path)
{
    if (const QString reason = pathReason(path); !reason.isEmpty())
        return reason;
    const QFileInfo info(path);
    // A folder that does not exist passes, and its parents are not looked at.
    if (info.exists() && !info.isDir())
        return QStringLiteral("it is a file, not a folder");
    return {};
}

} // namespace optionchecks
