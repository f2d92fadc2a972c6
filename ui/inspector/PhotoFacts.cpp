/*
 * Counts an image's brightness levels and builds the HTML text of a label from camera facts,
 * keeping no state between calls. lumaCounts shrinks and converts the image, then sends each pixel
 * through lumaLevel into one of 256 bins. photoInfoHtml builds up to four lines and calls
 * apertureText, shutterText and focalText only for values above zero, so those three make no such
 * check themselves.
 */
#include "ui/inspector/PhotoFacts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// One colour's level as std::lround of 0.2126 R + 0.7152 G + 0.0722 B in
// doubles gives it. The weighted sum is exact in ten-thousandths, so only a
// sum half-way between two levels needs the doubles, whose own rounding
// decides those; the histogram is redrawn for every preview of a drag.
int lumaLevel(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    // The weights add up to 10000, so white gives 2550000 and level 255, and no pixel can index
    // past the 256 bins. Pure red gives 542130, which rounds to level 54.
    const int tenThousandths = 2126 * r + 7152 * g + 722 * b;
    if (tenThousandths % 10000 == 5000)
        return int(std::lround(0.2126 * r + 0.7152 * g + 0.0722 * b));
    return (tenThousandths + 5000) / 10000;
}

} // namespace

QList<quint32> lumaCounts(const QImage &image)
{
    std::array<quint32, 256> counts{};
    if (!image.isNull()) {
        // Only the width is limited; the height follows in proportion, so 6000 x 3000 becomes 640
        // x 320.
        QImage img = image.width() > 640 ? image.scaledToWidth(640, Qt::FastTransformation) : image;
        // The cast below needs 32-bit QRgb pixels, whatever format the image came in.
        img = img.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x)
                ++counts[std::size_t(lumaLevel(line[x]))];
        }
    }
    return QList<quint32>(counts.begin(), counts.end());
}

namespace {

QString withoutPointZero(QString text)
{
    // Needs the point and the end of the text: "8.0" becomes "8", while "10" keeps its zero.
    static const QRegularExpression pointZero(QStringLiteral("\\.0$"));
    return text.remove(pointZero);
}

} // namespace

QString apertureText(double fNumber)
{
    // A value such as 9.96 takes the one-decimal branch, becomes "10.0" and ends as "f/10".
    return QStringLiteral("f/") + withoutPointZero(QString::number(fNumber, 'f', fNumber < 10 ? 1 : 0));
}

QString shutterText(double seconds)
{
    if (seconds >= 0.3)
        return withoutPointZero(QString::number(seconds, 'f', 1)) + QStringLiteral(" s");
    // Needs seconds above zero because of the division; 0.004 gives "1/250 s".
    return QStringLiteral("1/%1 s").arg(std::lround(1.0 / seconds));
}

QString focalText(double focal, int focal35)
{
    const long mm = std::lround(focal);
    QString text = QStringLiteral("%1 mm").arg(mm);
    // Compared with the rounded length, so 50.2 mm with an equivalent of 50 shows no bracket.
    if (focal35 > 0 && focal35 != mm)
        text += QStringLiteral(" (%1 mm in 35 mm)").arg(focal35);
    return text;
}

QString photoInfoHtml(const PhotoFacts &f, const QString &path)
{
    QStringList lines;
    if (!f.camera.isEmpty())
        lines << QStringLiteral("<span style='color:#e8e8e8; font-weight:600'>%1</span>")
                     .arg(f.camera.toHtmlEscaped());
    if (!f.lens.isEmpty())
        lines << QStringLiteral("<span style='color:#bdbdbd'>%1</span>").arg(f.lens.toHtmlEscaped());
    QStringList exposure;
    if (f.iso > 0)
        exposure << QStringLiteral("ISO %1").arg(f.iso);
    if (f.aperture > 0)
        exposure << apertureText(f.aperture);
    if (f.shutter > 0)
        exposure << shutterText(f.shutter);
    if (f.focal > 0)
        exposure << focalText(f.focal, f.focal35);
    if (!exposure.isEmpty())
        lines << QStringLiteral("<span style='color:#e8e8e8'>%1</span>")
                     .arg(exposure.join(QStringLiteral("&nbsp;&nbsp;·&nbsp;&nbsp;")));
    QStringList last;
    // Formatted in UTC, so the text does not shift with the computer's time zone.
    if (f.taken > 0)
        last << QLocale(QLocale::English, QLocale::UnitedStates)
                    .toString(QDateTime::fromSecsSinceEpoch(f.taken, Qt::UTC),
                              QStringLiteral("MMM d, yyyy  h:mm AP"));
    // Added without a condition, so the label has a line even when no fact is known.
    last << QFileInfo(path).fileName();
    lines << QStringLiteral("<span style='color:#9a9a9a'>%1</span>")
                 .arg(last.join(QStringLiteral("  ·  ")).toHtmlEscaped());
    return lines.join(QStringLiteral("<br>"));
}
