#include "app/BrandingImages.h"

#include <QImageReader>

QImage readBrandingPng(const QString &resource)
{
    QImageReader reader(resource, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}
