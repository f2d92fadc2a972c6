#pragma once
// The program's own pictures (icon, splash artwork): PNG files in its
// resources, read as PNG at once. Left to guess, Qt loads every image plugin
// of the system to ask each whether it would rather read a PNG, which costs
// a start more than all the program's own pictures together.

#include <QImage>
#include <QString>

QImage readBrandingPng(const QString &resource);

// The product picture, read once: the window icon and the splash both show
// it. GUI thread only.
const QImage &productPicture();
