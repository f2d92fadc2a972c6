#pragma once
// The read-only summary of the browse view's info panel: when and with what
// a picture was taken and where its file lies, as rich text built from the
// picture's facts. Pure functions, run on a pool thread.

#include "library/Facts.h"

#include <QList>
#include <QPair>
#include <QString>

QString htmlText(const QString &text);
void appendInfoSection(QString &html, const QString &title, const QList<QPair<QString, QString>> &rows);
// The capture time in the computer's time zone, as the camera wrote it.
QString infoHtml(const QString &path, const library::Facts &facts);

namespace browseinfo {
QString focalText(double focal);
QString apertureText(double aperture);
QString shutterText(double shutter);
QString capturedText(qint64 taken);
} // namespace browseinfo
