/*
 * Decodes PNG resources with format detection off; a failed read yields a null image, which
 * productPicture() then keeps.
 */
#include "app/BrandingImages.h"

#include <QImageReader>

QImage readBrandingPng(const QString &resource)
{
    QImageReader reader(resource, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

const QImage &productPicture()
{
    static const QImage picture = readBrandingPng(QStringLiteral(":/branding/halvex.png"));
    return picture;
}
