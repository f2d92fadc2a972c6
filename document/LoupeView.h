#pragma once
// The loupe: whether it is open, where it looks (fractions of the print),
// the size it shows, its last picture and the render in flight. Its renders
// come from the full-size picture the engine holds; the Document drops those
// that no longer fit by the full-size number.

#include "recipe/PointD.h"

#include <QImage>
#include <QSize>

#include <utility>

class LoupeView {
public:
    bool on() const { return open; }
    void setOn(bool on) { open = on; }
    const PointD &centre() const { return where; }
    // A coordinate that is not a number keeps its old value; the others are
    // brought into the print.
    void setCentre(const PointD &p);
    QSize viewSize() const { return size; }
    // False when the size is the one it has.
    bool setViewSize(QSize s);

    // Starts a render unless one is in flight, in which case another is
    // asked for once it lands.
    bool start();
    // The render in flight landed; a picture that fits is taken.
    void land() { flying = false; }
    void take(const QImage &picture) { image = picture; }
    // Answers, and forgets, whether another render was asked for in flight.
    bool takeRepeat() { return std::exchange(again, false); }
    void dropRepeat() { again = false; }
    void dropPicture() { image = QImage(); }
    const QImage &picture() const { return image; }

private:
    bool open = false;
    PointD where{0.5, 0.5};
    QSize size;
    QImage image;
    bool flying = false;
    bool again = false;
};
