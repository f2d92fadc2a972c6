/*
 * Lets one render of the zoomed view run at a time and takes its picture only if drop has not
 * raised the number since that render was asked for.
 */
#include "document/DetailTile.h"

#include <cmath>

void DetailTile::setView(const QRectF &r, QSize s)
{
    rect = r;
    size = s;
}

bool DetailTile::sameRect(const QRectF &a, const QRectF &b)
{
    // An absolute bound on each field: 0.5 and 0.5000001 match, 0.5 and 0.50001 do not.
    constexpr double e = 1e-6;
    return std::abs(a.x() - b.x()) < e && std::abs(a.y() - b.y()) < e &&
           std::abs(a.width() - b.width()) < e && std::abs(a.height() - b.height()) < e;
}

bool DetailTile::shows(const QString &path, const Look &l) const
{
    return !image.isNull() && shownPath == path && shownLook == l;
}

bool DetailTile::answersView() const
{
    return request && sameRect(request->first, rect) && request->second == size;
}

bool DetailTile::start()
{
    if (flying) {
        again = true;
        return false;
    }
    flying = true;
    return true;
}

bool DetailTile::land(std::uint32_t renderNumber, const QImage &picture, const QRectF &rendered,
                      const Look &l, const QString &path, const QRectF &askedRect, QSize askedSize)
{
    // Cleared before the number is checked: a dropped render ends its flight too, or start would
    // go on refusing.
    flying = false;
    if (renderNumber != renders)
        return false;
    // A null picture leaves the old tile and its request in place, yet the answer is still true.
    if (!picture.isNull()) {
        image = picture;
        shownRegion = rendered;
        shownLook = l;
        shownPath = path;
        request = std::make_pair(askedRect, askedSize);
    }
    return true;
}

void DetailTile::drop()
{
    ++renders;
    image = QImage();
    request.reset();
}
