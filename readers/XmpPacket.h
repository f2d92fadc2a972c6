#pragma once
// The XMP of a picture as one self-contained packet: from its sidecar when
// one opens, else from the picture itself; other developers' settings
// (crs:, darktable:) taken out. Every read is bounded. Safe on any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace xmp {

// path.xmp, folder/base.xmp, path.XMP, folder/base.XMP: the one order that
// readers, the writer and the facts stamps all use.
QStringList xmpSidecarCandidates(const QString &picture);
// "jpeg", "tiff", "png" or empty, by suffix.
QString xmpHostFormat(const QString &picture);
// The XMP stored inside the picture, exactly as stored; empty when none.
QByteArray readEmbeddedXmp(const QString &picture);
// The packet: header, cut and filtered UTF-8 body, trailer; empty when the
// picture has no XMP.
QByteArray readXmpPacket(const QString &picture);

// The body steps of readXmpPacket: the x:xmpmeta cut, then the crs: and
// darktable: elements and attributes removed, in time linear in the text.
QString stripForeignSettings(const QString &text);
// Header + body + trailer.
QByteArray wrapXmpPacket(const QByteArray &body);

} // namespace xmp
