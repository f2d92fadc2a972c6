#pragma once
// A scripted engine for the Document's tests. It runs on the Document's real
// render thread and does what the test chose: decodes of a declared byte
// size (without allocating them), chosen failures, renders that can be held
// back to keep one in flight, and a log of every call.

#include "document/DocumentEngine.h"
#include "platform/Matrix3.h"

#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSemaphore>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>

struct EngineScript {
    QMutex lock;
    QStringList log;
    std::map<QString, std::uint64_t> decodeBytes;  // file name -> pixel bytes (default 1 MiB)
    std::map<QString, std::string> decodeFailures; // file name -> message ("bad_alloc" throws that)
    std::map<QString, std::string> loadFailures;   // file name -> message
    std::string renderFailure;
    std::string exportFailure;
    bool holdRenders = false;
    QString holdDecodeOf; // a file name whose decode waits for decodeGate
    QSemaphore decodeGate;
    QSemaphore renderGate;
    int loadNumber = 0;
    bool dragging = false;
    bool holdDetails = false;
    QSemaphore detailGate;
    // A detail shows the scripted picture's grey (the canvas rig's too).
    QRgb detailFill = qRgb(120, 120, 120);
    std::string detailFailure;
    std::string writerFailure;
    bool holdWriters = false;
    QSemaphore writerGate;
    bool denoisedFromDecode = false;
    RenderEngine::HdrResult hdrResult;
    // Crop, geometry, spots and dust: chosen results, and a failure message
    // that every analysis throws while set.
    std::optional<double> straightenAngle;
    std::optional<DocumentEngine::UprightFound> upright;
    std::optional<NormalizedRect> autoCrop;
    std::optional<PointD> spotSource;
    std::optional<PointD> strokeSource;
    std::vector<Spot> dust;
    PointD healSource{0.9, 0.9};
    std::string analysisFailure;
    QSemaphore analysisGate; // released once per analysis while holdAnalyses is set
    bool holdAnalyses = false;
    bool logCameraJpegAhead = false; // off: most logs compare the decode road alone
    double asShotTemperature = 0;    // what renders report of the picture
    double asShotTint = 0;

    // Pickers: chosen results (none: nothing found there) and a chosen failure.
    std::optional<std::pair<double, double>> whiteBalancePick;
    std::optional<std::pair<double, double>> autoBalance;
    std::optional<std::array<float, 8>> mixerWeights;
    std::optional<std::array<double, 3>> skin;
    std::optional<std::array<double, 3>> rangeColour;
    std::string pickerFailure;
    double progress = 1;
    // A grey card under a light of this temperature and tint: when set, the
    // white-balance picker measures it on the decode on screen, missing the
    // given fraction of the cast that decode still carries (in mired and tint).
    std::optional<std::pair<double, double>> greyCard;
    double pickerMiss = 0.1;
    float shownTemperature = 0; // the balance of the decode loaded last
    float shownTint = 0;
    std::vector<bool> bridges; // whether each render came with a white-balance bridge
    // The colour of the rendered print for a Recipe, when set; and the print
    // filters of each render.
    std::function<QRgb(const Recipe &)> printColour;
    std::vector<std::pair<double, double>> renderedFilters;
    QString holdLoadOf; // a file name whose load waits for loadGate
    QSemaphore loadGate;
    // Makes each render's result over after the scripted one (the display
    // image and geometry map a view test needs), with the crop tool's flag.
    std::function<void(RenderResult &, const Recipe &, bool cropping)> shapeRender;
    // The shot facts a load reports, and the values renders meter.
    std::function<void(LoadedPicture &)> shotFacts;
    std::optional<double> meteredExposure;
    QList<quint32> printHistogram;

    void record(const QString &line)
    {
        QMutexLocker l(&lock);
        log << line;
    }
    QStringList calls()
    {
        QMutexLocker l(&lock);
        return log;
    }
    QStringList callsStartingWith(const QString &prefix)
    {
        QMutexLocker l(&lock);
        QStringList out;
        for (const QString &c : log)
            if (c.startsWith(prefix))
                out << c;
        return out;
    }
    void clear()
    {
        QMutexLocker l(&lock);
        log.clear();
    }
};

class ScriptedEngine final : public DocumentEngine {
public:
    explicit ScriptedEngine(std::shared_ptr<EngineScript> script) : s(std::move(script)) {}
    ~ScriptedEngine() override { s->record(QStringLiteral("destroyed")); }

    void readCameraJpegAhead(const DecodeKey &key, const std::string &toneMapper) override
    {
        if (s->logCameraJpegAhead)
            s->record(QStringLiteral("cameraJpegAhead %1 %2")
                          .arg(QFileInfo(key.path).fileName(), QString::fromStdString(toneMapper)));
    }

    DecodedPicture decode(const DecodeKey &key) override
    {
        const QString name = QFileInfo(key.path).fileName();
        s->record(QStringLiteral("decode %1").arg(name));
        std::uint64_t bytes = 1 << 20;
        bool hold = false;
        {
            QMutexLocker l(&s->lock);
            hold = s->holdDecodeOf == name;
        }
        if (hold)
            s->decodeGate.acquire();
        {
            QMutexLocker l(&s->lock);
            if (auto f = s->decodeFailures.find(name); f != s->decodeFailures.end()) {
                if (f->second == "bad_alloc")
                    throw std::bad_alloc();
                throw std::runtime_error(f->second);
            }
            if (auto b = s->decodeBytes.find(name); b != s->decodeBytes.end())
                bytes = b->second;
        }
        DecodedPicture p;
        // One row of one-float pixels claims the size; only a few are held.
        p.channels = 1;
        p.height = 1;
        p.width = int(bytes / 4);
        p.pixels.assign(4, 0.5f);
        // The balance the decode was made with; as shot counts as 5500 K.
        p.balanceTemperature = key.whiteBalance == "custom" ? float(key.temperature) : 5500.0f;
        p.balanceTint = key.whiteBalance == "custom" ? float(key.tint) : 0.0f;
        return p;
    }
    void planAhead(const DecodeKey &key) override
    {
        s->record(QStringLiteral("planAhead %1").arg(QFileInfo(key.path).fileName()));
    }
    LoadedPicture load(DecodedPicture &picture, const QString &path) override
    {
        const QString name = QFileInfo(path).fileName();
        s->record(QStringLiteral("load %1").arg(name));
        bool hold = false;
        {
            QMutexLocker l(&s->lock);
            hold = s->holdLoadOf == name;
        }
        if (hold)
            s->loadGate.acquire();
        LoadedPicture l;
        QMutexLocker lock(&s->lock);
        s->shownTemperature = picture.balanceTemperature;
        s->shownTint = picture.balanceTint;
        if (auto f = s->loadFailures.find(name); f != s->loadFailures.end())
            throw std::runtime_error(f->second);
        l.number = ++s->loadNumber;
        l.width = 300;
        l.height = 200;
        l.camera = QStringLiteral("Scripted Camera");
        if (s->shotFacts)
            s->shotFacts(l);
        return l;
    }
    void setViewState(const std::optional<Matrix3> &bridge, QRgb, bool dragging) override
    {
        s->dragging = dragging;
        QMutexLocker l(&s->lock);
        s->bridges.push_back(bridge.has_value());
    }
    std::optional<RenderResult> render(const Recipe &recipe, int pictureNumber, bool cropping,
                                       const std::optional<FrameGeometry> &, int, const QByteArray &,
                                       bool) override
    {
        s->record(QStringLiteral("render %1 %2").arg(pictureNumber).arg(s->dragging ? "half" : "full"));
        bool hold = false;
        std::string failure;
        {
            QMutexLocker l(&s->lock);
            hold = s->holdRenders;
            failure = s->renderFailure;
        }
        if (hold)
            s->renderGate.acquire();
        if (!failure.empty())
            throw std::runtime_error(failure);
        RenderResult r;
        r.image = QImage(6, 4, QImage::Format_RGB32);
        r.image.fill(qRgb(int(std::clamp(recipe.exposureEV * 40 + 100, 0.0, 255.0)), 90, 80));
        r.recipe = recipe;
        QMutexLocker l(&s->lock);
        if (s->printColour)
            r.image.fill(s->printColour(recipe));
        s->renderedFilters.emplace_back(recipe.filterShiftY, recipe.filterShiftM);
        r.asShotTemperature = s->asShotTemperature;
        r.asShotTint = s->asShotTint;
        r.meteredExposure = s->meteredExposure;
        r.histograms.print = s->printHistogram;
        if (s->shapeRender)
            s->shapeRender(r, recipe, cropping);
        return r;
    }
    void exportTo(const Recipe &, const DecodeKey &key, const QString &target, const ExportOptions &) override
    {
        s->record(QStringLiteral("export %1 to %2")
                      .arg(QFileInfo(key.path).fileName(), QFileInfo(target).fileName()));
        std::string failure;
        {
            QMutexLocker l(&s->lock);
            failure = s->exportFailure;
        }
        if (!failure.empty())
            throw std::runtime_error(failure);
    }
    void keepFullSize(DecodedPicture &&, const QString &) override
    {
        s->record(QStringLiteral("keepFullSize"));
    }
    void dropFullSize() override { s->record(QStringLiteral("dropFullSize")); }
    QImage renderLoupe(const Recipe &, const PointD &, int w, int h) override
    {
        s->record(QStringLiteral("loupe"));
        QImage loupe(w, h, QImage::Format_RGB32);
        loupe.fill(Qt::black);
        return loupe;
    }

    QImage renderDetail(const Recipe &, const QRectF &region, QSize target, QRectF *renderedRegion) override
    {
        s->record(QStringLiteral("detail %1x%2").arg(target.width()).arg(target.height()));
        bool hold = false;
        std::string failure;
        {
            QMutexLocker l(&s->lock);
            hold = s->holdDetails;
            failure = s->detailFailure;
        }
        if (hold)
            s->detailGate.acquire();
        if (!failure.empty())
            throw std::runtime_error(failure);
        if (renderedRegion)
            *renderedRegion = region;
        // Filled, never left as it came from the allocator: a window test
        // reads the shown detail's pixels.
        QImage detail(target, QImage::Format_RGB32);
        QMutexLocker l(&s->lock);
        detail.fill(s->detailFill);
        return detail;
    }
    RenderEngine::HdrResult writeHdrDng(const std::vector<DecodeKey> &keys, const RenderEngine::HdrOptions &,
                                        const QString &target, const std::vector<SourceLook> &) override
    {
        s->record(QStringLiteral("hdr %1 frames to %2").arg(keys.size()).arg(QFileInfo(target).fileName()));
        writeOrFail(target);
        QMutexLocker l(&s->lock);
        return s->hdrResult;
    }
    bool writeDenoisedDng(const DecodeKey &key, int level, const QString &target,
                          const std::optional<rawdenoise::Enhanced> &options,
                          const std::optional<SourceLook> &) override
    {
        s->record(QStringLiteral("denoise %1 level %2%3 to %4")
                      .arg(QFileInfo(key.path).fileName())
                      .arg(level)
                      .arg(options ? " enhanced" : "")
                      .arg(QFileInfo(target).fileName()));
        writeOrFail(target);
        QMutexLocker l(&s->lock);
        return s->denoisedFromDecode;
    }
    void writeSuperScaledDng(const DecodeKey &key, int kind, const QString &target,
                             const std::optional<SourceLook> &) override
    {
        s->record(QStringLiteral("superscale %1 kind %2 to %3")
                      .arg(QFileInfo(key.path).fileName())
                      .arg(kind)
                      .arg(QFileInfo(target).fileName()));
        writeOrFail(target);
    }

    // --- crop and geometry, spots and dust ---
    std::optional<double> straightenAngle() override
    {
        analysis(QStringLiteral("straightenAngle"));
        QMutexLocker l(&s->lock);
        return s->straightenAngle;
    }
    std::optional<UprightFound> upright(const FrameGeometry &, int mode) override
    {
        analysis(QStringLiteral("upright %1").arg(mode));
        QMutexLocker l(&s->lock);
        return s->upright;
    }
    std::optional<NormalizedRect> autoCrop() override
    {
        analysis(QStringLiteral("autoCrop"));
        QMutexLocker l(&s->lock);
        return s->autoCrop;
    }
    std::optional<PointD> spotSource(double, double, double) override
    {
        analysis(QStringLiteral("spotSource"));
        QMutexLocker l(&s->lock);
        return s->spotSource;
    }
    std::optional<PointD> strokeSource(const std::vector<PointD> &path, double) override
    {
        analysis(QStringLiteral("strokeSource %1").arg(path.size()));
        QMutexLocker l(&s->lock);
        return s->strokeSource;
    }
    std::vector<Spot> findDust(double, bool withSources) override
    {
        analysis(QStringLiteral("findDust %1").arg(withSources ? "with sources" : "without sources"));
        QMutexLocker l(&s->lock);
        return s->dust;
    }
    void healDust(std::vector<Spot> &spots) override
    {
        analysis(QStringLiteral("healDust %1").arg(spots.size()));
        QMutexLocker l(&s->lock);
        for (Spot &spot : spots) {
            spot.sx = s->healSource.x;
            spot.sy = s->healSource.y;
        }
    }

    std::optional<std::pair<double, double>> pickWhiteBalance(PointD point) override
    {
        s->record(QStringLiteral("pickWhiteBalance %1 %2").arg(point.x).arg(point.y));
        QMutexLocker l(&s->lock);
        failIfAsked();
        if (!s->greyCard)
            return s->whiteBalancePick;
        const double trueMired = 1e6 / s->greyCard->first;
        const double shownMired = 1e6 / double(s->shownTemperature);
        const double mired = trueMired + s->pickerMiss * (shownMired - trueMired);
        const double tint =
            s->greyCard->second + s->pickerMiss * (double(s->shownTint) - s->greyCard->second);
        return std::pair{1e6 / mired, tint};
    }
    std::optional<std::pair<double, double>> autoWhiteBalance() override
    {
        s->record(QStringLiteral("autoWhiteBalance"));
        QMutexLocker l(&s->lock);
        failIfAsked();
        return s->autoBalance;
    }
    std::optional<std::array<float, 8>> mixerWeightsAt(PointD) override
    {
        s->record(QStringLiteral("mixerWeightsAt"));
        QMutexLocker l(&s->lock);
        failIfAsked();
        return s->mixerWeights;
    }
    std::optional<std::array<double, 3>> pickSkinTone(PointD) override
    {
        s->record(QStringLiteral("pickSkinTone"));
        QMutexLocker l(&s->lock);
        failIfAsked();
        return s->skin;
    }
    std::optional<std::array<double, 3>> pickRangeColor(PointD point) override
    {
        s->record(QStringLiteral("pickRangeColor %1 %2").arg(point.x).arg(point.y));
        QMutexLocker l(&s->lock);
        failIfAsked();
        return s->rangeColour;
    }
    double jobProgress() const override { return s->progress; }

private:
    // Like the real writers: a save file that replaces the target only when
    // complete, so a failure leaves the target as it was.
    void writeOrFail(const QString &target)
    {
        std::string failure;
        bool hold = false;
        {
            QMutexLocker l(&s->lock);
            failure = s->writerFailure;
            hold = s->holdWriters;
        }
        if (hold)
            s->writerGate.acquire();
        if (!failure.empty())
            throw std::runtime_error(failure);
        QSaveFile f(target);
        // Flushed first, as the real writers do: commit alone keeps a file
        // cut short by a full disk.
        if (!f.open(QIODevice::WriteOnly) || f.write("derived") != 7 || !f.flush() || !f.commit())
            throw std::runtime_error("cannot write " + target.toStdString());
    }

    void analysis(const QString &call)
    {
        s->record(call);
        bool hold = false;
        std::string failure;
        {
            QMutexLocker l(&s->lock);
            hold = s->holdAnalyses;
            failure = s->analysisFailure;
        }
        if (hold)
            s->analysisGate.acquire();
        if (!failure.empty())
            throw std::runtime_error(failure);
    }

    // Under the script's lock.
    void failIfAsked() const
    {
        if (s->pickerFailure == "bad_alloc")
            throw std::bad_alloc();
        if (!s->pickerFailure.empty())
            throw std::runtime_error(s->pickerFailure);
    }

    std::shared_ptr<EngineScript> s;
};
