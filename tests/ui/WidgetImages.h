#pragma once
// Renders a widget at a device pixel ratio and samples it at logical points,
// saving the image of a failed check for a look.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

namespace widgetimages {

inline QImage render(QWidget &widget, qreal dpr)
{
    QImage image(widget.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(20, 20, 20));
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // over the known background
    return image;
}

inline QColor at(const QImage &image, qreal x, qreal y)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(x * dpr), int(y * dpr));
}

inline bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Saves the image under the test's name when the colour at (x, y) is not
// near the expected one, and returns whether it was.
inline bool expectColor(const QImage &image, qreal x, qreal y, const QColor &expected, const QString &name)
{
    const QColor seen = at(image, x, y);
    if (near(seen, expected))
        return true;
    const QString file =
        QDir::temp().filePath(QStringLiteral("%1-dpr%2.png").arg(name).arg(image.devicePixelRatio()));
    image.save(file);
    qWarning("%s at (%g, %g): saw %s, expected %s; image in %s", qPrintable(name), x, y,
             qPrintable(seen.name()), qPrintable(expected.name()), qPrintable(file));
    return false;
}

} // namespace widgetimages
