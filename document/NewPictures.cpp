#include "document/NewPictures.h"

#include <QFileInfo>

namespace newpictures {

int modeFromText(const QString &text)
{
    if (text == QLatin1String("raw"))
        return 1;
    if (text == QLatin1String("film"))
        return 2;
    if (text == QLatin1String("preset"))
        return 3;
    return 0;
}

QString modeText(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("raw");
    case 2:
        return QStringLiteral("film");
    case 3:
        return QStringLiteral("preset");
    default:
        return QStringLiteral("last");
    }
}

QString labModeText(int labMode)
{
    return labMode == 2   ? QStringLiteral("film")
           : labMode == 3 ? QStringLiteral("preset")
                          : QStringLiteral("last");
}

Recipe freshFilmRecipe(const Recipe &base, double grade)
{
    Recipe r;
    r.filmStock = base.filmStock;
    r.noFilm = base.noFilm;
    r.printStock = base.printStock;
    r.scanFilm = base.scanFilm;
    r.labScan = base.labScan;
    r.slideScanner = base.slideScanner;
    r.normalizeToBase = base.normalizeToBase;
    r.outputColorSpace = base.outputColorSpace;
    r.gamutCompress = base.gamutCompress;
    r.lensCorrection = base.lensCorrection;
    r.removeChromaticAberration = base.removeChromaticAberration;
    r.lensVignetting = base.lensVignetting;
    r.defringe = base.defringe;
    r.grade = grade;
    return r;
}

bool isPlainImageSuffix(const QString &path)
{
    static const QStringList plain{"jpg", "jpeg", "png", "tif", "tiff", "webp", "heic", "heif"};
    return plain.contains(QFileInfo(path).suffix().toLower());
}

bool isRawReadingMode(const std::string &id)
{
    return id == "pure" || id == "pure2" || id == "tessin2" || id == "tessin3" || id == "darktable" ||
           id == "rawtherapee" || id == "halvex";
}

bool isPureRawEngine(const std::string &toneMapper)
{
    return toneMapper == "pure" || toneMapper == "pure2";
}

} // namespace newpictures
