#include "ui/inspector/PhotoFacts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

QList<quint32> lumaCounts(const QImage &image)
{
    QList<quint32> counts(256, 0);
    if (image.isNull())
        return counts;
    QImage img = image.width() > 640 ? image.scaledToWidth(640, Qt::FastTransformation) : image;
    img = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            const long luma = std::lround(0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p));
            ++counts[int(std::clamp(luma, 0L, 255L))];
        }
    }
    return counts;
}

namespace {

QString withoutPointZero(QString text)
{
    static const QRegularExpression pointZero(QStringLiteral("\\.0$"));
    return text.remove(pointZero);
}

} // namespace

QString apertureText(double fNumber)
{
    return QStringLiteral("f/") + withoutPointZero(QString::number(fNumber, 'f', fNumber < 10 ? 1 : 0));
}

QString shutterText(double seconds)
{
    if (seconds >= 0.3)
        return withoutPointZero(QString::number(seconds, 'f', 1)) + QStringLiteral(" s");
    return QStringLiteral("1/%1 s").arg(std::lround(1.0 / seconds));
}

QString focalText(double focal, int focal35)
{
    const long mm = std::lround(focal);
    QString text = QStringLiteral("%1 mm").arg(mm);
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
    if (f.taken > 0)
        last << QLocale(QLocale::English, QLocale::UnitedStates)
                    .toString(QDateTime::fromSecsSinceEpoch(f.taken, Qt::UTC),
                              QStringLiteral("MMM d, yyyy  h:mm AP"));
    last << QFileInfo(path).fileName();
    lines << QStringLiteral("<span style='color:#9a9a9a'>%1</span>")
                 .arg(last.join(QStringLiteral("  ·  ")).toHtmlEscaped());
    return lines.join(QStringLiteral("<br>"));
}
