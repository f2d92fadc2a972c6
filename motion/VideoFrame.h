#pragma once
// One decoded video frame: three planes of the clip's own code values and what
// is needed to turn them into R'G'B'. Nothing is rescaled or converted here.

#include <cstdint>
#include <string>
#include <vector>

struct VideoFrame {
    int width = 0;
    int height = 0;
    // Cb and Cr plane size: the luma size divided by the subsampling, rounded up.
    int chromaWidth = 0;
    int chromaHeight = 0;
    // Bits per sample; samples are right-aligned integer codes (0..1023 at 10 bits).
    int bitDepth = 10;
    // 0 4:2:0, 1 4:2:2, 2 4:4:4.
    int chromaLayout = 0;
    bool fullRange = false;
    // "BT.601", "BT.2020", "BT.709" or empty.
    std::string matrix;
    // FFmpeg's chroma sample location numbering.
    int chromaLocation = 0;
    // Presentation time, counted from the start of the video stream.
    double seconds = 0.0;
    // Presentation timestamp in the stream's time base (0 when the frame has none).
    std::int64_t pts = 0;
    std::vector<std::uint16_t> y;
    std::vector<std::uint16_t> cb;
    std::vector<std::uint16_t> cr;
};
