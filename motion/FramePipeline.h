#pragma once
// Grades decoded clip frames on the compute graph: YCbCr code values to
// R'G'B' codes, the print look from its baked lattice (a 3-D texture), the
// effects chain, then either 8-bit sRGB for the viewer or three 10-bit
// Rec.709 video-range planes for the encoder. Used by one thread at a time.

#include "film/EffectsParams.h"
#include "film/gpu/FilmGraph.h"
#include "motion/LutLattice.h"
#include "motion/VideoColour.h"

#include <QSize>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QRhi;
struct VideoFrame;

// How one frame's code values are read.
struct FrameCoding {
    int bitDepth = 10;
    int chromaLayout = 0; // 0 4:2:0, 1 4:2:2, 2 4:4:4
    bool fullRange = false;
    double kr = 0.2627;
    double kb = 0.0593;
    std::string matrixName; // "BT.2020", "BT.709", "BT.601" or "BT.2020 (assumed)"
    // Where a chroma sample sits on the luma grid, in luma pixels.
    double sitingX = 0;
    double sitingY = 0.5;
    video::LogType logType = 0;
};

// levels and matrix are the look's InputLevels and InputMatrix choices.
FrameCoding ycbcrCoefficients(const VideoFrame &frame, int levels, int matrix, video::LogType logType);

// Ten-bit codes of an export frame: Y at the frame's size, Cb and Cr at the
// chroma size of the layout asked for.
struct YCbCrPlanes {
    std::vector<std::uint16_t> y, cb, cr;
    QSize chromaSize;
};

class FramePipeline : public FilmGraph {
public:
    explicit FramePipeline(std::unique_ptr<compute::Executor> executor);
    // On the QRhi executor, with `rhi` borrowed.
    explicit FramePipeline(QRhi *rhi);
    ~FramePipeline() override;

    // The baked look for the following frames.
    void setLattice(const LutLattice &lattice);

    // mode 0 graded, 1 log footage. RGBA8 bytes, size.width x size.height x 4,
    // rows top to bottom; the run's seconds go to *seconds when given.
    std::vector<std::uint8_t> toScreen(const VideoFrame &frame, const FrameCoding &coding, QSize size,
                                       int mode, const EffectsParams &effects, double *seconds = nullptr);
    // layout: 0 4:2:0, 1 4:2:2, 2 4:4:4.
    YCbCrPlanes toYCbCr(const VideoFrame &frame, const FrameCoding &coding, const EffectsParams &effects,
                        video::DisplayEncoding display, int layout);

private:
    compute::Image *grade(const VideoFrame &frame, const FrameCoding &coding, QSize size, int mode);

    compute::Image *m_look = nullptr;
    std::vector<float> m_latticeRgba;
    int m_latticeSize = 0;
    bool m_latticeDirty = false;
};
