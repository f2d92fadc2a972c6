/*
 * Joins the frame pipeline to the movie encoder. The lattice is set once for the whole export, and
 * encodeMovie then calls the grading lambda for each decoded frame. The second overload makes a
 * pipeline of its own that lives for one export.
 */
#include "film/FilmSwitch.h"
#include "motion/ClipInfo.h"
#include "motion/MovieWriter.h"

#include <algorithm>

std::string writeMovie(FramePipeline &pipeline, const std::string &source, const std::string &target,
                       const LutLattice &lattice, const GlowLook &effects, int levels, int matrix,
                       video::LogType logType, const MovieOptions &options, const ExportProgress &progress)
{
    pipeline.setLattice(lattice);
    const ClipInfo info = probeClip(source);
    // The longer side sets the scale, so 3840×2160 and 2160×3840 both pass 3840.
    const EffectsParams params = effectsOf(effects, std::max(info.width, info.height));
    const auto grade = [&](const VideoFrame &frame, int layout) {
        // Worked out per frame, since the coefficients depend on the frame as well as the
        // settings.
        const FrameCoding coding = ycbcrCoefficients(frame, levels, matrix, logType);
        return pipeline.toYCbCr(frame, coding, params, options.display, layout);
    };
    return encodeMovie(source, target, grade, options, progress);
}

std::string writeMovie(QRhi *rhi, const std::string &source, const std::string &target,
                       const LutLattice &lattice, const GlowLook &effects, int levels, int matrix,
                       video::LogType logType, const MovieOptions &options, const ExportProgress &progress)
{
    FramePipeline pipeline(rhi);
    return writeMovie(pipeline, source, target, lattice, effects, levels, matrix, logType, options, progress);
}
