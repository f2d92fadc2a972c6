#pragma once
// Turns "the open clip's frame at this time, graded with this look, at this
// size" into a picture for the viewer. Owns the editor's grading objects (on
// the road stills take: a GPU, else the CPU executor) and the open clip's
// decoder, and keeps the last frame, baked look and picture key so that
// repeated requests cost nothing. Not thread-safe: one thread, one call at a
// time.

#include "motion/ClipInfo.h"
#include "motion/FramePipeline.h"
#include "motion/MotionLook.h"
#include "motion/MovieWriter.h"
#include "motion/VideoFrame.h"
#include "platform/ComputeDevice.h"
#include "recipe/GlowLook.h"
#include "recipe/Recipe.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class ClipDecoder;
class FilmPack;
class LookRenderer;
class QRhi;

struct FrameRequest {
    int generation = 0;
    double time = 0.0;
    Recipe recipe;
    video::LogType logType = 0;
    int levels = LevelsFromFile;
    int matrix = MatrixFromFile;
    std::optional<video::LogType> format;
    GlowLook effects;
    int mode = 0; // 0 graded, 1 log footage
    QSize size;
};

struct RenderedFrame {
    int generation = 0;
    QImage image; // null when nothing changed since the last answer
    std::shared_ptr<const VideoFrame> frame;
    FrameCoding coding;
    double gradeMs = 0.0;
    Recipe recipe;
    video::LogType logType = 0;
};

class ClipRenderer {
public:
    explicit ClipRenderer(const QString &packsFolder);
    ~ClipRenderer();
    ClipRenderer(const ClipRenderer &) = delete;
    ClipRenderer &operator=(const ClipRenderer &) = delete;

    // Sets up the grading objects unless they exist: on a hardware device, else
    // on the CPU executor; throws the no-GPU message where a forced GPU road
    // finds no device.
    void ensureGpu();
    ClipInfo open(const QString &path, int generation);
    // None for another clip's request, before any open or for an empty size.
    std::optional<RenderedFrame> renderFrame(const FrameRequest &request);
    QByteArray cubeLut(const Recipe &recipe, int inputType, int display, const QByteArray &title,
                       const QList<QByteArray> &comments);

private:
    struct PictureKey {
        int generation;
        double time;
        Recipe recipe;
        video::LogType logType;
        int levels;
        int matrix;
        std::optional<video::LogType> format;
        GlowLook effects;
        int mode;
        QSize size;
        bool operator==(const PictureKey &) const = default;
    };
    struct BakedKey {
        Recipe recipe;
        video::LogType logType;
    };

    QString m_packsFolder;
    std::unique_ptr<FilmPack> m_pack;
    std::unique_ptr<ClipDecoder> m_decoder;
    std::shared_ptr<const VideoFrame> m_kept;
    std::optional<BakedKey> m_baked;
    std::optional<PictureKey> m_lastPicture;
    // Grading objects: released before their QRhi (none on the CPU road), and
    // all before the keys above.
    compute::RhiPtr m_rhi;
    std::unique_ptr<LookRenderer> m_looks;
    std::unique_ptr<FramePipeline> m_pipeline;
    int m_generation = 0;
};

// Grades the whole clip into a movie on grading objects of its own (a GPU of
// its own, or the CPU executor, as the viewer's); returns the encoder's name.
std::string exportMovie(const QString &packsFolder, const QString &source, const QString &target,
                        const MotionLook &look, video::LogType logType, const ExportProgress &progress);
