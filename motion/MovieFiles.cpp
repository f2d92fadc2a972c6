#include "motion/MovieFiles.h"

#include <QFileInfo>

#include <algorithm>
#include <array>

bool isMovieFile(const QString &path)
{
    static const std::array<QString, 13> suffixes = {
        QStringLiteral("mov"),  QStringLiteral("mp4"),  QStringLiteral("m4v"), QStringLiteral("mxf"),
        QStringLiteral("mkv"),  QStringLiteral("avi"),  QStringLiteral("mts"), QStringLiteral("m2ts"),
        QStringLiteral("mpg"),  QStringLiteral("mpeg"), QStringLiteral("3gp"), QStringLiteral("webm"),
        QStringLiteral("insv"),
    };
    const QString suffix = QFileInfo(path).suffix().toLower();
    return std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end();
}
