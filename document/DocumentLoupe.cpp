// The loupe and full-quality zoom: when the engine holds the picture at full
// size, the detail renders of a zoomed view and the loupe renders made from
// it, and the numbers that drop results which no longer fit the screen.

#include "document/Document.h"
#include "document/PrintAhead.h"

#include "platform/AppSettings.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

void Document::loadFullSize()
{
    if (!shownPicture || !(loupe.on() || (fullQualityZoom && zoomed)))
        return;
    DecodeKey key = shownPicture->key;
    key.previewSize = 0;
    if (fullSizeKey && *fullSizeKey == key) {
        scheduleLoupeRender();
        return;
    }
    fullSizeKey = key;
    fullSizeLoading = true;
    loupe.dropPicture();
    ++fullSizeNumber;
    fullSizeLoadNumber = fullSizeNumber;
    emit loupeChanged();
    // The call answers the failure's text, empty when the picture is held.
    askEngine(
        [key, memory = platform.memory](DocumentEngine &e) {
            QString error;
            try {
                // The open's decode may have kept the full size already.
                if (e.takeOpenedFullSize(key, key.path))
                    return error;
                DecodedPicture picture = e.decode(key);
                // Linux hands out memory it may not have and ends the process
                // later: ask first whether the kept copy (up to four half floats
                // a pixel) fits in what is available.
                const std::uint64_t need = std::uint64_t(std::max(picture.width, 0)) *
                                           std::uint64_t(std::max(picture.height, 0)) * 8;
                if (const auto m = memory ? memory() : std::nullopt; m && m->availableBytes < need)
                    throw std::bad_alloc();
                e.keepFullSize(std::move(picture), key.path);
            } catch (const std::bad_alloc &) {
                error = QStringLiteral("There is not enough memory to hold the picture at full size for the "
                                       "loupe or full quality.");
            } catch (const std::exception &x) {
                error = QStringLiteral("Could not read the picture at full size: %1")
                            .arg(QString::fromUtf8(x.what()));
            }
            return error;
        },
        [this, number = fullSizeNumber](auto answer) { fullSizeLoaded(number, answer.value); });
}

void Document::fullSizeLoaded(std::int32_t number, const QString &error)
{
    // Closing the loupe raises the number to drop its outstanding images; the
    // load still in flight for the kept key must land all the same, or
    // fullSizeLoading would stay on and stop every later render.
    const bool current = number == fullSizeNumber || (fullSizeLoading && number == fullSizeLoadNumber);
    if (!current)
        return;
    fullSizeLoading = false;
    if (!error.isEmpty()) {
        errorText = error;
        loupe.setOn(false);
        zoomed = false;
        releaseFullSize();
    } else {
        detail.outdate();
        scheduleLoupeRender();
        renderDetail();
    }
    emit loupeChanged();
    announce(Area::View);
}

void Document::releaseFullSize()
{
    ++fullSizeNumber;
    detail.drop();
    detail.dropRepeat();
    fullSizeKey.reset();
    loupe.dropPicture();
    fullSizeLoading = false;
    loupe.dropRepeat();
    onRenderThread([](DocumentEngine &e) {
        try {
            e.dropFullSize();
        } catch (const std::exception &x) {
            std::fprintf(stderr, "Could not release the full-size picture: %s\n", x.what());
        }
    });
}

void Document::releaseCheck()
{
    if (!fullSizeKey || loupe.on() || (fullQualityZoom && zoomed))
        return;
    const auto memory = platform.memory();
    if (memory && memory->availableBytes >= (quint64(1) << 31) &&
        memory->availableBytes >= memory->totalBytes / 6) {
        releaseTimer->start();
        return;
    }
    releaseFullSize();
}

void Document::setViewport(const Viewport &viewport, QSize size)
{
    if (size == detail.viewSize() &&
        ((viewport.zoomed && zoomed && DetailTile::sameRect(viewport.rect, detail.viewRect())) ||
         (!viewport.zoomed && !zoomed)))
        return;
    const bool wasZoomed = zoomed;
    zoomed = viewport.zoomed;
    detail.setView(viewport.rect, size);
    if (zoomed) {
        releaseTimer->stop();
        if (fullQualityZoom) {
            if (!wasZoomed)
                loadFullSize();
            if (fullQualityZoom && zoomed && shownPicture && !cropping)
                detailTimer->start();
        }
    } else if (wasZoomed && fullSizeKey && !loupe.on()) {
        releaseTimer->start();
    }
}

bool Document::detailIsCurrent() const
{
    return detail.shows(currentPath, look) && !showBefore && !cropping && !showFlashMask && !showRecoveryMask;
}

void Document::renderDetail()
{
    if (!fullQualityZoom || !zoomed || fullSizeLoading || cropping || !fullSizeKey || !shownPicture ||
        detail.viewSize().isEmpty())
        return;
    if (detailIsCurrent() && detail.answersView())
        return;
    if (!detail.start())
        return;
    // This render answers the view the timer was started for: the timer
    // would only ask again, and while it runs the view counts as pending,
    // which held the zoom's full quality back by its whole 300 ms.
    detailTimer->stop();
    ahead->detailStarted();
    // The picture and the part of the print it shows, or the failure's text.
    struct Detail {
        QImage image;
        QRectF rendered;
        QString error;
    };
    askEngine(
        [recipe = look.recipe, rect = detail.viewRect(), size = detail.viewSize(),
         bridge = whiteShiftMatrix(), overlay = maskTools.overlayColour().rgba(),
         half = halfResolution](DocumentEngine &e) {
            QElapsedTimer clock;
            clock.start();
            Detail d;
            try {
                // A white balance still being decoded shows through the
                // bridge, as on the picture around the detail.
                e.setViewState(bridge, overlay, half);
                d.image = e.renderDetail(recipe, rect, size, &d.rendered);
            } catch (const std::exception &x) {
                d.image = QImage();
                d.error = QString::fromUtf8(x.what());
            }
            if (qEnvironmentVariableIsSet("HALVEX_TIMING"))
                std::fprintf(stderr, "renderDetail %dx%d: %lld ms\n", size.width(), size.height(),
                             static_cast<long long>(clock.elapsed()));
            return d;
        },
        [this, l = look, path = currentPath, rect = detail.viewRect(), size = detail.viewSize(),
         number = detail.number()](auto answer) {
            const Detail &d = answer.value;
            detailRendered(d.image, d.rendered, d.error, l, path, rect, size, number);
        });
}

void Document::detailRendered(const QImage &image, const QRectF &rendered, const QString &error,
                              const Look &l, const QString &path, const QRectF &rect, QSize size,
                              std::uint32_t number)
{
    ahead->detailLanded();
    // With full quality off every render in flight was dropped.
    if (detail.land(number, fullQualityZoom ? image : QImage(), rendered, l, path, rect, size) &&
        fullQualityZoom) {
        if (!error.isEmpty())
            errorText = error;
        emit loupeChanged();
    }
    if (detail.takeRepeat())
        renderDetail();
}

void Document::renderDetailAfterRender()
{
    // An edit changed the Look under a detail that answers this view: bring
    // it up to date at once rather than waiting for the view to move.
    if (detail.answersView() && !detailTimer->isActive())
        renderDetail();
}

bool Document::detailRenderPending() const
{
    if (!fullQualityZoom || !zoomed || !shownPicture || cropping)
        return false;
    if (fullSizeLoading || detail.inFlight() || detailTimer->isActive())
        return true;
    return !(detailIsCurrent() && detail.answersView());
}

void Document::setLoupe(bool on)
{
    if (on == loupe.on())
        return;
    if (on) {
        if (!shownPicture)
            return;
        loupe.setOn(true);
        loadFullSize();
    } else {
        loupe.setOn(false);
        if (fullQualityZoom && zoomed) {
            // The full size stays for the detail; only the loupe's images go.
            ++fullSizeNumber;
            loupe.dropPicture();
            loupe.dropRepeat();
        } else {
            releaseFullSize();
        }
    }
    emit loupeChanged();
    announce(Area::View);
}

void Document::setLoupeCenter(const PointD &p)
{
    loupe.setCentre(p);
    emit loupeChanged();
    scheduleLoupeRender();
}

void Document::setLoupeViewSize(QSize s)
{
    if (!loupe.setViewSize(s))
        return;
    scheduleLoupeRender();
}

void Document::setFullQualityZoom(bool on)
{
    if (on == fullQualityZoom)
        return;
    fullQualityZoom = on;
    appSettings()->setValue(QStringLiteral("fullQualityZoom"), on);
    if (on) {
        loadFullSize();
        if (zoomed && shownPicture && !cropping)
            detailTimer->start();
    } else {
        detail.drop();
        if (!loupe.on())
            releaseFullSize();
    }
    emit loupeChanged();
    announce(Area::View);
}
