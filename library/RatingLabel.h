#pragma once
// A picture's star rating and colour label as its XMP states them, cached
// per path until the picture or one of its sidecars changes.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

namespace xmp {

struct RatingLabel {
    int rating = 0; // -1 rejected, 0 none, 1..5
    QString label;  // trimmed; empty when none

    bool operator==(const RatingLabel &) const = default;
};

RatingLabel readRatingAndLabel(const QString &picture);
void forgetRatingAndLabel(const QStringList &pictures);
// Fills what the XMP states; true when it found a rating or a label.
bool parseRatingAndLabel(const QByteArray &xmp, RatingLabel &out);

// "Red", "Yellow", "Green", "Blue", "Purple".
const QStringList &labelNames();
QColor labelColor(const QString &label);

} // namespace xmp
