#pragma once
// Widget-free pieces of the panel's header: the luma histogram of the
// display image and the rich-text line of photo facts.
#include <QImage>
#include <QList>
#include <QString>

// 256 counts of round(0.2126 R + 0.7152 G + 0.0722 B) over the 8-bit display
// values, the image first scaled (nearest) to at most 640 px wide; all zero
// for a null image.
QList<quint32> lumaCounts(const QImage &image);

struct PhotoFacts {
    QString camera;
    QString lens;
    int iso = 0;
    double aperture = 0;
    double shutter = 0; // seconds
    double focal = 0;
    int focal35 = 0;
    qint64 taken = 0; // seconds since the epoch, UTC
};

// "f/2.8", "f/8", "f/11".
QString apertureText(double fNumber);
// "1/250 s" below 0.3 s, else "0.5 s", "2 s".
QString shutterText(double seconds);
// "50 mm", "50 mm (75 mm in 35 mm)".
QString focalText(double focal, int focal35);
// The lines of the info label, joined by "<br>"; outside text escaped.
QString photoInfoHtml(const PhotoFacts &facts, const QString &path);
