#pragma once
// Kept previews: a JPEG of the last finished display render of a picture in
// the cache's "Previews" folder, with a key (the text entry "halvex") that
// names the state of the picture file and of its edits it was rendered from.

#include "recipe/Look.h"

#include <QByteArray>
#include <QImage>
#include <QRunnable>
#include <QString>

// 40 lower-case hex digits of the SHA-1 over the preview format, the program
// version, the picture's absolute path (case kept), its modification time and
// size, and the compact JSON of its Look (`lookBytes`, from lookToBytes).
QByteArray keptPreviewKey(const QString &picturePath, const QByteArray &lookBytes);
QByteArray keptPreviewKey(const QString &picturePath, const Look &look);

// Writes the JPEG (quality 97) through a save file; trims the folder to 1 GiB
// afterwards when asked. Throws std::runtime_error when the file cannot be
// written whole; the folder then stays as it was and no trim runs.
void writeKeptPreview(const QImage &image, const QString &path, const QByteArray &key, bool trim);

// The file at `path` exists and its "halvex" entry equals the key; the image
// is not decoded.
bool keptPreviewCurrent(const QString &path, const QByteArray &key);

// The picture's kept preview when it is current for the key, else a null
// image. Showing it makes it the most recently used (its time becomes now).
QImage readKeptPreview(const QString &picturePath, const QByteArray &key);

// Removes the oldest "*.jpg" files of the folder while their total is above
// 1 GiB.
void trimKeptPreviews(const QString &folder);

// One kept-preview write handed to a thread pool; a failed write is printed
// to standard error.
class KeptPreviewJob : public QRunnable {
public:
    KeptPreviewJob(QImage image, QString path, QByteArray key, bool trim);
    void run() override;

private:
    QImage image_;
    QString path_;
    QByteArray key_;
    bool trim_;
};
