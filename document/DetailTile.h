#pragma once
// The full-quality tile of a zoomed view: the view it is asked for, the
// tile last rendered with the Look and picture it shows, and the render in
// flight. Each render carries the tile's number; a result whose number was
// dropped meanwhile no longer fits the screen.

#include "recipe/Look.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

class DetailTile {
public:
    const QRectF &viewRect() const { return rect; }
    QSize viewSize() const { return size; }
    void setView(const QRectF &r, QSize s);
    // Rectangles that differ only by rounding count as the same view.
    static bool sameRect(const QRectF &a, const QRectF &b);

    // The tile shows this picture with this Look.
    bool shows(const QString &path, const Look &l) const;
    // The tile was rendered for the view as it is now.
    bool answersView() const;

    // Starts a render unless one is in flight, in which case another is
    // asked for once it lands.
    bool start();
    bool inFlight() const { return flying; }
    std::uint32_t number() const { return renders; }
    // The render of that number landed: the tile takes its picture while
    // the number is current. Answers whether it is.
    bool land(std::uint32_t renderNumber, const QImage &picture, const QRectF &rendered, const Look &l,
              const QString &path, const QRectF &askedRect, QSize askedSize);
    // Answers, and forgets, whether another render was asked for in flight.
    bool takeRepeat() { return std::exchange(again, false); }
    // Drops the tile and the renders in flight; dropRepeat also what was
    // asked for meanwhile.
    void drop();
    void dropRepeat() { again = false; }
    // The tile stays on screen but was made from a full-size picture no
    // longer held (the decode of a new white balance replaced it): it no
    // longer answers its view, so the next render makes it again.
    void outdate() { request.reset(); }

    const QImage &picture() const { return image; }
    const QRectF &region() const { return shownRegion; }
    const Look &look() const { return shownLook; }
    const QString &path() const { return shownPath; }

private:
    QRectF rect;
    QSize size;
    QImage image;
    std::uint32_t renders = 0;
    QRectF shownRegion;
    Look shownLook;
    QString shownPath;
    std::optional<std::pair<QRectF, QSize>> request;
    bool flying = false;
    bool again = false;
};
