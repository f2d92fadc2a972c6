#pragma once
// Kernels that write float pictures in place come in two builds, one per
// storage-image format, because a storage image must be declared with the
// format of the texture bound to it: the plain name for RGBA32F and the name
// with "_f16" for RGBA16F (the format of very large pictures).

#include <QByteArray>
#include <QtGui/private/qrhi_p.h>

inline QByteArray kernelFor(const char *name, QRhiTexture::Format format)
{
    return format == QRhiTexture::RGBA16F ? QByteArray(name) + "_f16" : QByteArray(name);
}
