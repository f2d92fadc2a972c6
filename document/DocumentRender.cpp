// The edit path and the render requests: one render on the render thread at
// a time with one repeat, half resolution while a control is dragged.

#include "document/Document.h"
#include "document/PrintAhead.h"
#include "platform/Matrix3.h"
#include "platform/TestSwitches.h"

#include "document/LensFields.h"
#include "io/CacheFiles.h"
#include "io/KeptPreview.h"
#include "platform/Jobs.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeBudgets.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>

// An edit comes in through setRecipe, which checks it, opens the history step and calls
// scheduleRender. That gathers what one render needs into this request and hands it to the engine,
// and takeRenderResult puts the answer on screen. The request is a copy, so the look and the view
// can go on changing while the engine works. renderInFlight and renderAgain join the two ends: a
// call during a render sets renderAgain, and the completion then starts another from the state of
// that moment. The loupe and the kept preview follow from a finished render.
struct Document::RenderRequest {
    Recipe recipe;
    int pictureNumber = 0;
    bool cropping = false;
    std::optional<FrameGeometry> cropEntryGeometry;
    int maskView = 0;
    QByteArray overlayMask;
    bool clipping = false;
    std::optional<Matrix3> whiteBalanceBridge;
    QRgb overlayColor = 0;
    bool halfResolution = false;
};

namespace {

// Shared by every Document in the process and raised before it is read, so the first request
// counts as 1.
std::atomic<int> renderRequestCount{0};

// The two names count as one for the decode: going from "pure" to "pure2" leaves the source alone,
// going from either to another mapper does not.
bool isPure(const std::string &mapper)
{
    return mapper == "pure" || mapper == "pure2";
}

// The recipe fields whose change makes setRecipe call syncSource before it renders. A new field
// that the decode depends on has to be added here, or an edit of it would render from the source
// as it was.
bool decodeFieldsDiffer(const Recipe &a, const Recipe &b)
{
    return a.cameraProfile != b.cameraProfile || a.lensCorrection != b.lensCorrection ||
           a.removeChromaticAberration != b.removeChromaticAberration || a.aiDenoise != b.aiDenoise ||
           a.noFilm != b.noFilm || a.rawHighlights != b.rawHighlights || a.rawDemosaic != b.rawDemosaic ||
           !(a.filmicHighlights == b.filmicHighlights) || a.lensProfile != b.lensProfile ||
           a.noiseReduction != b.noiseReduction || a.colorNoise != b.colorNoise ||
           a.luminanceNoise != b.luminanceNoise || isPure(a.toneMapper) != isPure(b.toneMapper) ||
           a.convertNegative != b.convertNegative;
}

// A variable that is unset or not a number reads as 0. No request count is as low as that, so the
// test count <= n then never holds.
int environmentNumber(const char *name)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok ? n : 0;
}

} // namespace

// Leaves the before view, since renderRecipe would otherwise go on giving the default recipe and
// the edit would not show. setRecipe calls this ahead of its change to the look.
void Document::edited()
{
    showBefore = false;
    history->begin([this] { return historyState(); });
}

QString Document::notDoneLine(const std::vector<std::string> &cuts)
{
    QString joined;
    for (const std::string &note : cuts)
        joined += (joined.isEmpty() ? "" : "; ") + QString::fromStdString(note);
    return QStringLiteral("Not done: its edits file would leave out %1").arg(joined);
}

// Returns false with the look untouched when the edit is refused, and true otherwise. While
// restoringLook is set, the limit check, the source sync and the render are all skipped, and only
// the look itself is replaced and announced.
bool Document::setRecipe(const Recipe &r)
{
    // An edit the window makes reads back whole: one that would go past a
    // limit or budget of the reader is refused here, with the reason, rather
    // than left out on the next read.
    // The masks, gradients and spots count towards them, and the picture's
    // own settings that the masks' looks run with: a drag of another
    // control that leaves the looks' cost as it was is not measured.
    const bool localWork = r.masks != look.recipe.masks || r.spots != look.recipe.spots ||
                           r.exposureGradients != look.recipe.exposureGradients;
    const bool dearerLooks =
        !r.masks.empty() && recipelimits::looksPasses(r) > recipelimits::looksPasses(look.recipe);
    if (!restoringLook && (localWork || dearerLooks)) {
        const std::vector<std::string> passed = recipelimits::budgetsPassed(r);
        // The recipe in place is measured only once the new one has gone past something, so an
        // edit within the budgets costs one measurement.
        const std::vector<std::string> before =
            passed.empty() ? passed : recipelimits::budgetsPassed(look.recipe);
        // A look already past a budget can still be edited as long as nothing is added to the
        // list: with A passed before, A again is accepted, while A and B together are refused.
        // Notes are compared by their whole text.
        const auto isNew = [&](const std::string &note) {
            return std::find(before.begin(), before.end(), note) == before.end();
        };
        if (std::any_of(passed.begin(), passed.end(), isNew)) {
            const editrefusal::Refusal why = editrefusal::of(r);
            limitText = why.text;
            limitOf = why.of;
            announce(Area::Look);
            return false;
        }
    }
    if (!restoringLook)
        clearEditLimit();
    edited();
    // The picker's report speaks of the pick; an edit after it ends it.
    if (!balanceReport.isEmpty() && statusText == balanceReport)
        statusText = statusSummary();
    balanceReport.clear();
    // Kept because look.recipe is overwritten next, and both the lens and the decode comparison
    // below need the fields as they were.
    const Recipe old = look.recipe;
    look.recipe = r;
    // The other edit mode's look is stored as bytes, so it is unpacked, given the lens fields and
    // packed again. Bytes that do not read back as a look stay as they are.
    if (lensSharedAcrossModes && !look.otherMode.isEmpty() && lensFieldsDiffer(old, r)) {
        if (auto other = lookFromBytes(look.otherMode)) {
            copyLensFields(r, other->recipe);
            look.otherMode = lookToBytes(*other);
        }
    }
    if (!restoringLook) {
        // With whiteBalance at 0 a change of film stock needs the source synced too, though the
        // stock is not among the decode fields.
        if (decodeFieldsDiffer(old, r) || (look.whiteBalance == 0 && old.filmStock != r.filmStock))
            syncSource();
        scheduleRender();
    }
    announce(Area::Look);
    return true;
}

Recipe Document::renderRecipe() const
{
    // The before-edits view shows the picture through a default Recipe in
    // the same mode and geometry.
    if (!showBefore)
        return look.recipe;
    // What is not copied below keeps its default, so masks, spots and tone drop out. A field that
    // places the frame has to be copied, or the picture would shift when the view is switched.
    Recipe before;
    before.noFilm = look.recipe.noFilm;
    before.filmStock = look.recipe.filmStock;
    before.printStock = look.recipe.printStock;
    before.frameGeometry = look.recipe.frameGeometry;
    before.geometryActive = look.recipe.geometryActive;
    return before;
}

// Needs the selected mask to be in the recipe and enabled. scheduleRender uses the answer to send
// the mask's id, and viewIsTheLook to tell that the picture is tinted.
bool Document::lookTintedByOverlay() const
{
    if (!maskTools.overlay() || maskTools.linesHidden())
        return false;
    for (const LocalMask &m : look.recipe.masks)
        if (m.id == selectedMask && m.enabled)
            return true;
    return false;
}

// A new view switch that alters the rendered picture belongs in this list, or keepPreview could
// store its markings as the picture's look.
bool Document::viewIsTheLook() const
{
    return !cropping && !showBefore && !showFlashMask && !showRecoveryMask && !showClipping &&
           !lookTintedByOverlay();
}

// Speaks of the image now held, not of the view now chosen: imageIsTheLook was settled when that
// image was requested.
bool Document::imageShowsTheLookOf(const QString &path) const
{
    return !path.isEmpty() && renderedPath == path && imageIsTheLook && !standInShown && !displayImage.isNull();
}

// The timer's own timeout handler calls this, so the timer is deleted later, once its signal has
// returned.
void Document::stopDragPoll()
{
    if (dragPoll) {
        dragPoll->stop();
        dragPoll->deleteLater();
    }
}

void Document::scheduleRender()
{
    // Told of the edit even when no picture is shown or a render is already running.
    ahead->editedNow();
    if (!shownPicture)
        return;
    // However many calls come during one render, they end in a single repeat: five moves of a
    // slider give one more render, with the recipe of the fifth.
    if (renderInFlight) {
        renderAgain = true;
        return;
    }
    renderInFlight = true;

    RenderRequest request;
    request.recipe = renderRecipe();
    request.pictureNumber = shownPicture->loaded.number;
    request.cropping = cropping;
    request.cropEntryGeometry = cropEntryGeometry;
    // 1 asks for the flash mask, 2 for the recovery mask and 0 for neither; the flash mask wins if
    // both are set.
    request.maskView = showFlashMask ? 1 : showRecoveryMask ? 2 : 0;
    if (lookTintedByOverlay())
        request.overlayMask = QByteArray::fromStdString(selectedMask);
    request.clipping = showClipping && !cropping;
    request.overlayColor = maskTools.overlayColour().rgba();
    request.whiteBalanceBridge = whiteShiftMatrix();

    const int count = ++renderRequestCount;
    const bool benchHalf = qEnvironmentVariableIsSet("HALVEX_BENCH_DRAG_HALF");
    const bool wasHalf = halfResolution;
    if (platform.primaryButtonDown() || benchHalf) {
        request.halfResolution = true;
        halfResolution = true;
    } else {
        const int n = environmentNumber("HALVEX_BENCH_DRAG_HALF_FOR");
        // The first request after a half-resolution spell goes out in full, and another call is
        // queued. If this render is still running when that call arrives, it sets renderAgain, so
        // a second full render follows.
        if (halfResolution && count > n) {
            QMetaObject::invokeMethod(
                this, [this] { scheduleRender(); }, Qt::QueuedConnection);
            halfResolution = false;
            request.halfResolution = false;
        } else {
            // With the variable at 3, requests 1 to 3 are half size and request 4 is full.
            request.halfResolution = count <= n;
            halfResolution = request.halfResolution;
        }
    }
    // Starts once, on the change from full to half. Letting go of the button need not bring an
    // edit, so without this poll the half-size picture could stay on screen.
    if (!wasHalf && halfResolution && !benchHalf) {
        stopDragPoll();
        dragPoll = new QTimer(this);
        dragPoll->setInterval(timing.dragPoll);
        connect(dragPoll, &QTimer::timeout, this, [this] {
            if (platform.primaryButtonDown())
                return;
            stopDragPoll();
            // A render asked for since the release may already have gone back to full size, and
            // then nothing is left to do.
            if (halfResolution)
                scheduleRender();
        });
        dragPoll->start();
    }

    // Read out here because the request is moved into the engine's job below, while the completion
    // still needs the number.
    const int number = request.pictureNumber;
    // Noted at the request, as the view may have changed by the time the picture comes. One member
    // is enough because one render runs at a time.
    renderedLookOnly = viewIsTheLook();
    askEngine(
        [request = std::move(request)](DocumentEngine &e) {
            // Set in the same job as the render, since a loupe job sets its own view state on the
            // same engine.
            e.setViewState(request.whiteBalanceBridge, request.overlayColor, request.halfResolution);
            return std::optional<RenderResult>(
                e.render(request.recipe, request.pictureNumber, request.cropping, request.cropEntryGeometry,
                         request.maskView, request.overlayMask, request.clipping));
        },
        [this, number](auto answer) { takeRenderResult(std::move(answer.value), answer.error, number); });
}

void Document::takeRenderResult(std::optional<RenderResult> result, const QString &error, int number)
{
    // Cleared first, for a failed render too: scheduleRender below would otherwise only set
    // renderAgain and nothing would start.
    renderInFlight = false;
    const bool present = result.has_value();
    // A result for a picture no longer shown is dropped here, and the number test further down
    // starts a render for the one that is.
    if (result && shownPicture && number == shownPicture->loaded.number) {
        renderedPictureNumber = number;
        if (standInShown && testswitches::standInLog() && !result->image.isNull()) {
            const QImage a = displayImage.convertToFormat(QImage::Format_RGB32);
            const QImage b = result->image.convertToFormat(QImage::Format_RGB32);
            if (a.size() == b.size()) {
                double sum = 0;
                int most = 0;
                for (int y = 0; y < a.height(); ++y) {
                    const QRgb *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
                    const QRgb *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
                    for (int x = 0; x < a.width(); ++x) {
                        // A pixel counts by its most different channel: (10, 20, 30) against (12,
                        // 15, 30) gives 5.
                        const int d = std::max({std::abs(qRed(p[x]) - qRed(q[x])),
                                                std::abs(qGreen(p[x]) - qGreen(q[x])),
                                                std::abs(qBlue(p[x]) - qBlue(q[x]))});
                        sum += d;
                        most = std::max(most, d);
                    }
                }
                // At least 1, so an empty image does not divide by zero.
                const double pixels = std::max<double>(1, double(a.width()) * a.height());
                std::fprintf(stderr, "stand-in vs its own: mean %.2f, most %d (of 255)\n", sum / pixels,
                             most);
            } else {
                std::fprintf(stderr, "stand-in vs its own: sizes differ %dx%d / %dx%d\n", a.width(),
                             a.height(), b.width(), b.height());
            }
        }
        displayImage = std::move(result->image);
        standInShown = false;
        renderedPath = shownPicture->key.path;
        imageIsTheLook = renderedLookOnly;
        histograms = std::move(result->histograms);
        resolvedRecipe = result->recipe;
        meteredExposure = result->meteredExposure;
        meteredBrightness = result->meteredBrightness;
        meteredGrade = result->meteredGrade;
        if (testswitches::meteredLog())
            std::fprintf(stderr, "metered: exposure %.4f, brightness %.4f, grade %.4f\n",
                         meteredExposure.value_or(-99), meteredBrightness.value_or(-99),
                         meteredGrade.value_or(-99));
        asShotTemperature = result->asShotTemperature;
        asShotTint = result->asShotTint;
        renderMs = result->milliseconds;
        if (result->again)
            rerenderTimer->start();
        geometryMap = result->geometry;
        renderTiming = result->timing;
        // renderNotice remembers the text a render put into errorText, so a later quiet render
        // takes back that text and leaves an error from elsewhere standing.
        if (!result->notice.isEmpty()) {
            errorText = result->notice;
            renderNotice = errorText;
        } else if (!renderNotice.isEmpty()) {
            // What a render reported (an AI mask that could not be made) is
            // over once a render reports nothing.
            if (errorText == renderNotice)
                errorText.clear();
            renderNotice.clear();
        }
        emit imageChanged();
        scheduleLoupeRender();
        renderDetailAfterRender();
    }
    if (!error.isEmpty())
        errorText = error;
    // A repeat sets renderInFlight again, so the steps below that wait for it hold off until the
    // last render has landed. The preview timer likewise starts only when no repeat follows.
    if (renderAgain || (shownPicture && shownPicture->loaded.number != number)) {
        renderAgain = false;
        scheduleRender();
    } else if (present) {
        keepPreviewTimer->start();
    }
    if (!notice.isEmpty() && !renderInFlight && !decoding && !requestedKey && present)
        notice.clear();
    if (presetLoading && !renderInFlight && !decoding && pendingPath.isEmpty() &&
        (!shownPicture || renderedPictureNumber == shownPicture->loaded.number))
        presetLoading = false;
    if (printNeutralState && !renderInFlight)
        QMetaObject::invokeMethod(
            this, [this] { stepPrintNeutral(); }, Qt::QueuedConnection);
    announce(Area::Picture);
}

void Document::keepPreview()
{
    if (currentPath.isEmpty() || !pendingPath.isEmpty() || decoding || renderInFlight || standInShown ||
        !shownPicture || renderedPictureNumber != shownPicture->loaded.number || displayImage.isNull() ||
        !viewIsTheLook() || !imageIsTheLook)
        return;
    if (!QFileInfo::exists(currentPath))
        return;
    const QString path = keptPreviewPath(currentPath);
    // Made from the file and its look, and compared with the text inside the preview on disk; when
    // they match, nothing is written.
    const QByteArray key = keptPreviewKey(currentPath, look);
    if (QFileInfo::exists(path)) {
        QImageReader reader(path);
        if (reader.text(QStringLiteral("halvex")).toLatin1() == key)
            return;
    }
    ++keptPreviewWrites;
    // True on the 1st, 21st and 41st write and so on, so the first write of a run trims as well.
    const bool trim = keptPreviewWrites % 20 == 1;
    jobs::start([job = std::make_shared<KeptPreviewJob>(displayImage, path, key, trim)] { job->run(); });
}

void Document::scheduleLoupeRender()
{
    if (!loupe.on() || fullSizeLoading || cropping || !fullSizeKey || loupe.viewSize().isEmpty() ||
        !shownPicture)
        return;
    // A start that is turned down ends here. One that is granted is paired with land() in the
    // completion, which is called whether or not an image came.
    if (!loupe.start())
        return;
    // The loupe shows a white balance still being decoded through the same
    // bridge as the picture around it: the full size is of the decode shown.
    askEngine(
        [recipe = renderRecipe(), centre = loupe.centre(), size = loupe.viewSize(),
         bridge = whiteShiftMatrix(), overlay = maskTools.overlayColour().rgba(),
         half = halfResolution](DocumentEngine &e) {
            e.setViewState(bridge, overlay, half);
            return e.renderLoupe(recipe, centre, size.width(), size.height());
        },
        [this, number = fullSizeNumber](auto answer) {
            const QImage &image = answer.value;
            const QString &error = answer.error;
            loupe.land();
            // A loupe image made from an earlier full size, or arriving after the loupe was
            // switched off, is not shown.
            if (number == fullSizeNumber && loupe.on()) {
                if (!image.isNull())
                    loupe.take(image);
                if (!error.isEmpty())
                    errorText = error;
                emit loupeChanged();
            }
            // Asks again with the centre, size and recipe of this moment, not those of the job
            // just finished.
            if (loupe.takeRepeat())
                scheduleLoupeRender();
        });
}

// Covers only the delayed repeat that a result asked for through its again flag, not a render that
// is running.
bool Document::renderPending() const
{
    return rerenderTimer->isActive();
}
