#pragma once
// A JPEG written as its rows come, top to bottom: the rows go to 8 bits on
// the worker pool in the caller's thread, and libjpeg compresses them on a
// thread of its own, so the compression overlaps whatever the caller does
// between two calls (the rest of the render, the next rows' conversion).
// The file carries the settings Qt's JPEG writer gives a QImage of
// Format_RGB888 (its quality, density, ICC profile), byte for byte.

#include "io/SampleEncoding.h"

#include <QByteArray>

#include <memory>

namespace jpegrows {

struct Settings {
    int width = 0;
    int height = 0;
    int quality = 95;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    QByteArray icc; // none when empty
    samples::Curve curve = samples::Curve::Srgb;
    bool dither = false;
};

class Writer {
public:
    // Throws std::runtime_error when the sizes are not a picture libjpeg takes.
    explicit Writer(const Settings &settings);
    ~Writer(); // a writer left unfinished stops its thread and drops its rows
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Rows [first, first + count) of linear RGBA floats, `rgba` at row
    // `first`; rows come in order, each once.
    void addRows(const float *rgba, int first, int count);
    // Whether every row has come.
    bool complete() const;
    // Waits for the last rows; the encoded file. Throws std::runtime_error
    // when rows are missing or libjpeg failed.
    QByteArray finish();

    struct Shared; // the rows waiting, libjpeg's state and the encoder's thread

private:
    std::unique_ptr<Shared> d;
};

} // namespace jpegrows
