// Automatic exposure of the Motion document (each clip metered on a thread of
// its own, cached with the input settings it was measured with) and the
// pixel probe's readout.

#include "motion/MotionDocument.h"

#include "film/AutoPrint.h"
#include "motion/ClipMetering.h"
#include "platform/ScalarMaths.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cmath>

namespace {

// The count handed to every measurement. It is a constant, so MeterEntry does not need to record
// it among the settings compared in meter().
constexpr int kMeterFrames = 9;

} // namespace

// Connects before starting, so even a job that ends at once still deletes itself. The list holds
// QPointers, which turn null when a finished thread object is deleted; each new start sweeps those
// out.
void MotionDocument::startWorker(QThread *job, QThread::Priority priority)
{
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    workers.removeIf([](const QPointer<QThread> &t) { return t.isNull(); });
    workers.append(job);
    job->start(priority);
}

// Reuses the cached measurement when levels, matrix and format all match, and otherwise measures
// on a worker thread. The result returns as a queued call on the application's thread, where the
// cache is filled and applyMeter() turns it into an exposure.
void MotionDocument::meter()
{
    if (!clip)
        return;
    MeterEntry key;
    key.levels = look.levels;
    key.matrix = look.matrix;
    key.format = effectiveFormat();
    if (const auto it = meters.find(clipPath); it != meters.end() && it->second.levels == key.levels &&
                                               it->second.matrix == key.matrix &&
                                               it->second.format == key.format) {
        applyMeter();
        return;
    }
    const int g = ++meterGeneration;
    metering = true;

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // A flag held by this list alone belongs to a run whose closure is gone, so nobody reads it
    // any more.
    meterCancels.removeIf([](const std::shared_ptr<std::atomic<bool>> &c) { return c.use_count() == 1; });
    meterCancels.append(cancel);
    // The closure takes copies of the path, settings and flag, so the thread reads no document
    // state. The QPointer is carried along and tested only in the queued call.
    QThread *run = QThread::create([measure = services.meterClip, path = clipPath, key, g, cancel,
                                    self = QPointer<MotionDocument>(this)]() mutable {
        try {
            key.highlight =
                measure(path.toStdString(), key.levels, key.matrix, *key.format, kMeterFrames, cancel.get());
        } catch (...) {
            // An exception leaving the thread would end the program. The empty result is cached
            // too, so the same settings are not measured again.
            key.highlight.reset(); // no measurement
        }
        // Posted to the application object rather than the document, which may be gone by the time
        // the call runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, path, key, g] {
                if (!self)
                    return;
                self->meters[path] = key;
                if (g != self->meterGeneration)
                    return; // an older run only fills the cache
                self->metering = false;
                if (path == self->clipPath)
                    self->applyMeter();
                emit self->changed();
            },
            Qt::QueuedConnection);
    });
    startWorker(run, QThread::LowPriority);
}

// Compares the settings again because the look may have changed while the clip was being measured.
// An unchanged value returns early, which spares a render.
void MotionDocument::applyMeter()
{
    const auto it = meters.find(clipPath);
    const FilmStock *film = currentFilmStock();
    const bool valid = clip && it != meters.end() && it->second.levels == look.levels &&
                       it->second.matrix == look.matrix && it->second.format == effectiveFormat();
    if (valid && film && it->second.highlight) {
        const double ev = autoExposureEV(*it->second.highlight, stockExposureRange(*film));
        if (meteredEV && *meteredEV == ev)
            return;
        meteredEV = ev;
        scheduleRender();
        emit changed();
        return;
    }
    if (meteredEV) {
        meteredEV.reset();
        scheduleRender();
    }
}

// Keeps the position even when no frame is shown, and signals only when the text changes.
void MotionDocument::setProbe(std::optional<QPointF> position)
{
    probe = position;
    if (position && frame && frameCoding) {
        const double x = std::trunc(position->x());
        const double y = std::trunc(position->y());
        // Far outside the frame is outside too, without an overflowing cast.
        const bool near = std::abs(x) < 1e9 && std::abs(y) < 1e9;
        const PixelCodes codes = near ? probePixel(*frame, *frameCoding, int(x), int(y)) : PixelCodes{};
        if (codes.inside) {
            // Stops are counted from 18% grey: a luminance of 0.36 reads +1.0. Zero or less has no
            // logarithm, hence the separate text.
            const video::Rgb linear = video::codeValuesToLinear(
                frameCoding->logType, {codes.r, codes.g, codes.b}, frameCoding->fullRange);
            const double luminance = maths::luminance<double>(linear[0], linear[1], linear[2]);
            const QString exposure = luminance > 0
                                         ? QString::asprintf("%+.1f stops", std::log2(luminance / 0.18))
                                         : QStringLiteral("below black");
            // Ten-bit video range, black 64 and white 940: a mean code of 502 gives 438 / 876, or
            // 50%.
            const double ire = ((codes.r + codes.g + codes.b) / 3.0 - 64.0) / 876.0 * 100.0;
            const QString readout = QString::asprintf("%s %.0f %.0f %.0f \u00b7 %.0f%% IRE \u00b7 ",
                                                      video::logTypeShortName(frameCoding->logType).c_str(),
                                                      codes.r, codes.g, codes.b, ire) +
                                    exposure;
            if (readout != probeText) {
                probeText = readout;
                emit statusChanged();
            }
            return;
        }
    }
    if (!probeText.isEmpty()) {
        probeText.clear();
        emit statusChanged();
    }
}
