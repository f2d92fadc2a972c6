#pragma once
// Shrinks an export (RGBA floats) so that its long side equals a limit, with
// an area-average filter: each output pixel is the mean of what it covers.

#include "platform/UnsetBuffer.h"

#include <QSize>

#include <vector>

struct AreaWeights {
    int first = 0;              // first source index
    std::vector<float> weights; // weights of the source pixels from `first` on
};

// One record per output index; the weights of each add up to 1.
std::vector<AreaWeights> areaWeights(int sourceLength, int outputLength);

// Leaves buffer and size unchanged when the limit is 0 or less or not smaller
// than the long side: the resize never enlarges.
void resizeToLongSide(std::vector<float> &pixels, QSize &size, int longSide);
void resizeToLongSide(unset::Buffer<float> &pixels, QSize &size, int longSide);

// The same resize fed with the picture's rows in order as they are made, so
// the full-size picture is never held whole: only the narrowed rows a later
// output row still reads are kept. A limit that does not shrink the picture
// keeps it as it is.
class RowResizer {
public:
    RowResizer(QSize source, int longSide);
    QSize outputSize() const { return output; }
    // Rows [first, first + count) of the source; throws unless they follow
    // the rows given before.
    void addRows(const float *rgba, int first, int count);
    // The output rows made so far: every one whose source rows were given.
    int rowsMade() const { return written; }
    // Output rows from `row` on (below rowsMade()), until the next take().
    const float *madeRows(int row) const
    {
        return pixels.data() + std::size_t(row) * std::size_t(output.width()) * 4;
    }
    // The resized picture; throws unless every source row was given.
    unset::Buffer<float> take();

private:
    QSize source, output;
    std::vector<AreaWeights> columns, rows;
    std::vector<float> narrowed; // narrowed source rows from narrowedTop on
    int narrowedTop = 0;
    int received = 0; // source rows given
    int written = 0;  // output rows made
    unset::Buffer<float> pixels;
};
