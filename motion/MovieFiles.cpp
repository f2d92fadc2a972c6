/*
 * Recognises movie files by suffix alone, without opening them. One list serves both the test and
 * the dialog's filter, so a suffix added there reaches both.
 */
#include "motion/MovieFiles.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <array>

namespace {

const std::array<QString, 13> &movieSuffixes()
{
    static const std::array<QString, 13> suffixes = {
        QStringLiteral("mov"),  QStringLiteral("mp4"),  QStringLiteral("m4v"), QStringLiteral("mxf"),
        QStringLiteral("mkv"),  QStringLiteral("avi"),  QStringLiteral("mts"), QStringLiteral("m2ts"),
        QStringLiteral("mpg"),  QStringLiteral("mpeg"), QStringLiteral("3gp"), QStringLiteral("webm"),
        QStringLiteral("insv"),
    };
    return suffixes;
}

} // namespace

bool isMovieFile(const QString &path)
{
    const auto &suffixes = movieSuffixes();
    // Only the part after the last dot counts: "A001.take2.MOV" gives "mov". A name without a dot
    // gives an empty suffix, which is not in the list.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end();
}

QString videoRefusalText()
{
    return QStringLiteral("Halvex opens photos. Video files aren't supported in this version.");
}

QString movieFileFilter()
{
    QStringList patterns;
    for (const QString &suffix : movieSuffixes())
        patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("Movies (%1);;All files (*)").arg(patterns.join(QLatin1Char(' ')));
}
