#include "recipe/ChangeLabels.h"

#include "recipe/PrintControlNames.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace {

const QStringList &smallWords()
{
    static const QStringList words{"and", "or", "of", "on", "the", "to", "in", "a"};
    return words;
}

// Equality of two gradients' lists does not say which one to name: the first
// one added (or else the first one removed) is the one that changed.
std::string gradientLabel(const std::vector<ExposureGradient> &before,
                          const std::vector<ExposureGradient> &after)
{
    auto unmatched = [](const std::vector<ExposureGradient> &from,
                        const std::vector<ExposureGradient> &in) -> const ExposureGradient * {
        for (const ExposureGradient &g : from)
            if (std::find(in.begin(), in.end(), g) == in.end())
                return &g;
        return nullptr;
    };
    const ExposureGradient *picked = unmatched(after, before);
    if (!picked)
        picked = unmatched(before, after);
    const std::string name = picked && picked->shape && *picked->shape == 1 ? "Oval" : "Gradient";
    if (after.size() > before.size())
        return "Add " + name;
    if (after.size() < before.size())
        return "Delete " + name;
    return name;
}

std::string geometryLabel(const FrameGeometry &before, const FrameGeometry &after)
{
    if (before.quarterTurns != after.quarterTurns)
        return "Turn";
    if (before.mirrored != after.mirrored)
        return "Mirror";
    if (before.straighten != after.straighten)
        return "Straighten";
    return "Crop";
}

std::string countLabel(size_t before, size_t after, const std::string &name)
{
    if (after > before)
        return "Add " + name;
    if (after < before)
        return "Delete " + name;
    return name;
}

} // namespace

std::string titleCase(std::string_view text)
{
    QStringList pieces =
        QString::fromUtf8(text.data(), qsizetype(text.size())).split(' ', Qt::KeepEmptyParts);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString &piece = pieces[i];
        if (piece.isEmpty() || (i > 0 && smallWords().contains(piece)))
            continue;
        // The first character may be a surrogate pair.
        const qsizetype length = piece.at(0).isHighSurrogate() && piece.size() > 1 ? 2 : 1;
        piece.replace(0, length, piece.left(length).toUpper());
    }
    return pieces.join(' ').toStdString();
}

std::vector<std::string> recipeChanges(const Recipe &a, const Recipe &b, bool darkroom, bool bwFilm)
{
    std::vector<std::string> labels;
    auto add = [&labels](bool differs, const std::string &label) {
        if (differs)
            labels.push_back(label);
    };
    auto control = [darkroom](const ControlNames &names) { return titleCase(names.chosen(darkroom)); };

    add(a.filmStock != b.filmStock, "Film");
    add(a.printStock != b.printStock, "Paper");
    const bool exposure = a.exposureEV != b.exposureEV;
    add(exposure, "Exposure");
    add(a.autoExposure != b.autoExposure, exposure ? "Exposure" : "Auto Exposure");
    add(a.rawAutoExposure != b.rawAutoExposure, exposure ? "Exposure" : "Auto Exposure");
    add(a.lensFilter != b.lensFilter, "Filter");
    add(a.polarizer != b.polarizer, "Polarizer");
    add(a.polarizerHalo != b.polarizerHalo, "Polarizer Halo Reduction");
    if (a.exposureGradients != b.exposureGradients)
        labels.push_back(gradientLabel(a.exposureGradients, b.exposureGradients));
    if (a.frameGeometry != b.frameGeometry)
        labels.push_back(geometryLabel(a.frameGeometry, b.frameGeometry));
    const bool brightness = a.brightness != b.brightness;
    add(brightness, control(printcontrols::brightness));
    add(a.autoDensity != b.autoDensity, brightness ? control(printcontrols::brightness) : "Auto Brightness");
    add(a.density != b.density, control(printcontrols::density));
    const bool grade = a.grade != b.grade;
    add(grade, control(printcontrols::contrast));
    add(a.autoGrade != b.autoGrade, grade ? control(printcontrols::contrast) : "Auto Contrast");
    add(a.shadowGrade != b.shadowGrade, control(printcontrols::shadowGrade));
    add(a.highlightGrade != b.highlightGrade, control(printcontrols::highlightGrade));
    add(a.shadows != b.shadows, control(printcontrols::shadows));
    add(a.highlights != b.highlights, control(printcontrols::highlights));
    add(a.highlightRecovery != b.highlightRecovery, "Highlight Recovery");
    add(a.dehaze != b.dehaze, "Dehaze");
    add(a.colorMix != b.colorMix, "Color Mixer");
    add(a.recoveryMask != b.recoveryMask, "Highlight Recovery Mask");
    add(a.flashMask != b.flashMask, "Highlight Protection Mask");
    add(a.cameraProfile != b.cameraProfile, "Camera Profile");
    add(a.lensCorrection != b.lensCorrection, "Lens Correction");
    add(a.removeChromaticAberration != b.removeChromaticAberration, "Chromatic Aberration");
    add(a.defringe != b.defringe, "Defringe");
    add(a.clarity != b.clarity, "Clarity");
    add(a.punch != b.punch, "Punch");
    add(a.colorContrast != b.colorContrast, "Color Contrast");
    add(a.channelMixer != b.channelMixer, "Channel Mixer");
    add(a.infrared != b.infrared, "False-Color Infrared");
    add(a.skinTone != b.skinTone, "Skin Tone");
    add(a.halationSaturation != b.halationSaturation, "Halation Saturation");
    add(a.sharpening != b.sharpening, "Sharpening");
    add(a.vibrance != b.vibrance, "Vibrance");
    add(a.saturation != b.saturation, "Saturation");
    add(a.colorGrade != b.colorGrade, "Color Grading");
    add(a.calibration != b.calibration, "Calibration");
    add(a.toe != b.toe, control(printcontrols::toe));
    add(a.shoulder != b.shoulder, control(printcontrols::shoulder));
    add(a.toeWidth != b.toeWidth, control(printcontrols::toeWidth));
    add(a.shoulderWidth != b.shoulderWidth, control(printcontrols::shoulderWidth));
    add(a.snap != b.snap, control(printcontrols::snap));
    add(a.gradeTrim != b.gradeTrim || a.toeTrim != b.toeTrim || a.shoulderTrim != b.shoulderTrim ||
            a.snapTrim != b.snapTrim,
        "Color Crossover");
    add(a.filterShiftY != b.filterShiftY, control(printcontrols::yellowFilter));
    add(a.filterShiftM != b.filterShiftM, control(printcontrols::magentaFilter));
    add(a.shadowCMY != b.shadowCMY, "Shadow Color");
    add(a.highlightCMY != b.highlightCMY, "Highlight Color");
    add(a.preflashExposure != b.preflashExposure || a.preflashY != b.preflashY || a.preflashM != b.preflashM,
        control(printcontrols::preflash));
    add(a.densityCurveGamma != b.densityCurveGamma, "Curve Gamma");
    add(a.couplersEnabled != b.couplersEnabled || a.couplersAmount != b.couplersAmount,
        bwFilm ? "Edge Effects" : "Couplers");
    add(a.couplersDiffusion != b.couplersDiffusion, bwFilm ? "Edge Width" : "Coupler Diffusion");
    add(a.halationEnabled != b.halationEnabled || a.halationAmount != b.halationAmount, "Halation");
    add(a.halationScale != b.halationScale, "Halation Size");
    add(a.scatterAmount != b.scatterAmount || a.scatterScale != b.scatterScale, "Scatter");
    add(a.cameraSharpness != b.cameraSharpness, "Sharpness");
    add(a.grainEnabled != b.grainEnabled || a.grainAmount != b.grainAmount, "Grain");
    add(a.grainScale != b.grainScale, "Grain Size");
    add(a.glareEnabled != b.glareEnabled || a.glareAmount != b.glareAmount, "Glare");
    if (a.masks != b.masks)
        labels.push_back(countLabel(a.masks.size(), b.masks.size(), "Mask"));
    add(a.effects != b.effects, "Bloom & Glow");
    add(a.curves != b.curves || a.rawCurves != b.rawCurves, "Curves");
    add(a.parametricCurve != b.parametricCurve, "Parametric Curve");
    add(a.scanFilm != b.scanFilm, "Print on Paper");
    add(a.labScan != b.labScan, "Lab Scan");
    add(a.slideScanner != b.slideScanner, "Slide Scanner");
    add(a.slideFade != b.slideFade, "Fading");
    add(a.dust != b.dust, "Dust");
    add(a.aiDenoise != b.aiDenoise, "AI Noise Removal");
    add(a.spots != b.spots, "Spot Removal");
    add(a.scanCorrection != b.scanCorrection, "Scan Correction");
    add(a.normalizeToBase != b.normalizeToBase, "Base White");
    add(a.outputColorSpace != b.outputColorSpace, "Color Space");
    add(a.gamutCompress != b.gamutCompress, "Gamut Compression");
    add(a.filmFormat != b.filmFormat, "Film Format");
    add(a.processingTemperature != b.processingTemperature, "Processing Temperature");
    return labels;
}

std::string historyLabel(const std::vector<std::string> &labels)
{
    if (labels.empty())
        return "Changes";
    const bool single = std::all_of(labels.begin(), labels.end(),
                                    [&labels](const std::string &l) { return l == labels.front(); });
    return single ? labels.front() : "Changes";
}

std::string lookChangeLabel(const Look &before, const Look &after, bool darkroom, bool bwFilm)
{
    std::vector<std::string> labels = recipeChanges(before.recipe, after.recipe, darkroom, bwFilm);
    if (before.whiteBalance != after.whiteBalance || before.customTemperature != after.customTemperature ||
        before.customTint != after.customTint)
        labels.push_back("White Balance");
    return historyLabel(labels);
}
