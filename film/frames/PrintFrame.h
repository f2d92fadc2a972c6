#pragma once
// Print frames: scanned film rebates, negative carriers or print borders
// whose light inner window shows the picture.

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <string>

struct PrintFrame {
    std::string name; // the file's complete base name, UTF-8
    QString path;
    QSize size;   // as read, orientation applied
    QRect window; // the light inner window, in image pixels
};

// A frame fitted to a picture. left..bottom say how far the fitted frame
// reaches beyond the picture on each side (negative where the picture reaches
// beyond the frame); the window is in the fitted frame's pixels.
struct FramePlacement {
    bool turned = false; // the frame is used turned 90 degrees clockwise
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    QRect window;
};

// Border insets in pixels of the picture.
struct Insets {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const Insets &) const = default;
};
