#pragma once
// A Motion document on scripted services: a renderer that answers from a
// script on the real motion thread (its renders can be held at a gate),
// metering and export jobs driven by the script, a sound output that records
// what it was asked, and a clock the test moves by hand.

#include "motion/MotionDocument.h"
#include "platform/AppData.h"
#include "platform/AppSettings.h"

#include <QSemaphore>
#include <QStringList>
#include <QTest>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct MotionScript {
    std::mutex lock;
    // Clips by path; a path not listed opens as defaultClip().
    std::map<QString, ClipInfo> clips;
    std::map<QString, QString> openErrors;

    // Renders: held at the gate while gated; each answer carries a small
    // frame at the asked time whose pixels the probe tests choose.
    std::atomic<bool> gated{false};
    QSemaphore gate;
    std::atomic<int> renders{0};
    std::vector<FrameRequest> requests;
    QString renderError;
    // Renders from this number on fail with renderError (1: all of them).
    int failFromRender = 1;
    bool unchangedPicture = false;
    // Y, Cb, Cr codes of the 4x2, 4:4:4, 10-bit frame, one triple per pixel.
    std::vector<std::array<std::uint16_t, 3>> pixels =
        std::vector<std::array<std::uint16_t, 3>>(8, std::array<std::uint16_t, 3>{502, 512, 512});
    bool fullRange = false;

    // Lookup tables.
    QByteArray cubeText = "LUT_3D_SIZE 2\n";
    QList<QByteArray> cubeComments;
    QByteArray cubeTitle;
    Recipe cubeRecipe;
    int cubeInputType = -1;
    int cubeDisplay = -1;

    // Metering: runs counted; a held run waits for its cancel flag.
    std::atomic<int> meterRuns{0};
    std::optional<double> highlight = 4.0;
    std::atomic<bool> holdMeter{false};

    // Movie exports: progress in steps of 0.25; a held export reports
    // progress until it is told to stop.
    std::atomic<int> exports{0};
    std::string encoder = "prores_ks";
    QString exportError;
    std::atomic<bool> holdExport{false};
    MotionLook exportedLook;
    video::LogType exportedFormat = -1;
    QString exportedSource, exportedTarget;

    // Sound output calls, e.g. "play 2.5", "stop", "clip /a.mov 1".
    QStringList sound;

    // The clock, nanoseconds.
    std::atomic<qint64> now{1000000000};

    static ClipInfo defaultClip()
    {
        ClipInfo c;
        c.width = 64;
        c.height = 36;
        c.frameRate = 25;
        c.duration = 10;
        c.codecName = "hevc";
        c.bitDepth = 10;
        c.rangeKnown = true;
        c.matrix = "BT.2020";
        c.hasSound = true;
        return c;
    }
    void advance(double seconds) { now += qint64(seconds * 1e9); }
};

class ScriptedRenderer : public FrameRenderer {
public:
    explicit ScriptedRenderer(std::shared_ptr<MotionScript> s) : script(std::move(s)) {}

    ClipInfo open(const QString &path, int) override
    {
        std::lock_guard guard(script->lock);
        if (const auto e = script->openErrors.find(path); e != script->openErrors.end())
            throw std::runtime_error(e->second.toStdString());
        const auto it = script->clips.find(path);
        ClipInfo info = it != script->clips.end() ? it->second : MotionScript::defaultClip();
        info.path = path.toStdString();
        return info;
    }

    std::optional<RenderedFrame> renderFrame(const FrameRequest &request) override
    {
        if (script->gated)
            script->gate.acquire();
        std::lock_guard guard(script->lock);
        ++script->renders;
        script->requests.push_back(request);
        if (!script->renderError.isEmpty() && script->renders >= script->failFromRender)
            throw std::runtime_error(script->renderError.toStdString());
        auto f = std::make_shared<VideoFrame>();
        f->width = f->chromaWidth = 4;
        f->height = f->chromaHeight = 2;
        f->chromaLayout = 2;
        f->bitDepth = 10;
        f->fullRange = script->fullRange;
        f->matrix = "BT.2020";
        f->seconds = request.time;
        for (const auto &p : script->pixels) {
            f->y.push_back(p[0]);
            f->cb.push_back(p[1]);
            f->cr.push_back(p[2]);
        }
        RenderedFrame answer;
        answer.generation = request.generation;
        answer.frame = f;
        answer.coding = ycbcrCoefficients(*f, request.levels, request.matrix, request.logType);
        if (!script->unchangedPicture) {
            answer.image = QImage(request.size, QImage::Format_RGBA8888);
            answer.image.fill(Qt::gray);
        }
        answer.gradeMs = 1.5;
        return answer;
    }

    QByteArray cubeLut(const Recipe &recipe, int inputType, int display, const QByteArray &title,
                       const QList<QByteArray> &comments) override
    {
        std::lock_guard guard(script->lock);
        script->cubeRecipe = recipe;
        script->cubeInputType = inputType;
        script->cubeDisplay = display;
        script->cubeTitle = title;
        script->cubeComments = comments;
        return script->cubeText;
    }

private:
    std::shared_ptr<MotionScript> script;
};

class RecordingSound : public ClipAudio {
public:
    explicit RecordingSound(std::shared_ptr<MotionScript> s) : script(std::move(s)) {}
    void setClip(const QString &path, bool hasSound) override
    {
        script->sound << QStringLiteral("clip %1 %2").arg(path).arg(int(hasSound));
    }
    void playFrom(double seconds) override { script->sound << QStringLiteral("play %1").arg(seconds); }
    void stop() override { script->sound << QStringLiteral("stop"); }
    double secondsPlayed() const override { return 0; }
    double secondsHanded() const override { return 0; }
    void setMuted(bool muted) override { script->sound << QStringLiteral("muted %1").arg(int(muted)); }

private:
    std::shared_ptr<MotionScript> script;
};

inline MotionServices scriptedServices(const std::shared_ptr<MotionScript> &script)
{
    MotionServices s;
    s.makeRenderer = [script](const QString &) { return std::make_unique<ScriptedRenderer>(script); };
    s.makeAudio = [script] { return std::make_unique<RecordingSound>(script); };
    s.meterClip = [script](const std::string &, int, int, video::LogType, int,
                           const std::atomic<bool> *cancel) -> std::optional<double> {
        ++script->meterRuns;
        while (script->holdMeter && !cancel->load())
            QThread::msleep(1);
        if (cancel->load())
            throw std::runtime_error("metering cancelled");
        return script->highlight;
    };
    s.exportMovie = [script](const QString &, const QString &source, const QString &target,
                             const MotionLook &look, video::LogType format,
                             const ExportProgress &progress) -> std::string {
        {
            std::lock_guard guard(script->lock);
            ++script->exports;
            script->exportedLook = look;
            script->exportedFormat = format;
            script->exportedSource = source;
            script->exportedTarget = target;
        }
        for (double x = 0; x <= 1.0; x += 0.25)
            if (!progress(x))
                throw ExportCancelled();
        while (script->holdExport) {
            if (!progress(1.0))
                throw ExportCancelled();
            QThread::msleep(1);
        }
        std::lock_guard guard(script->lock);
        if (!script->exportError.isEmpty())
            throw std::runtime_error(script->exportError.toStdString());
        return script->encoder;
    };
    s.now = [script] { return script->now.load(); };
    return s;
}

struct MotionRig {
    std::shared_ptr<MotionScript> script = std::make_shared<MotionScript>();
    std::unique_ptr<MotionDocument> doc;

    // Starts from the default look unless the saved one is asked for.
    explicit MotionRig(bool savedLook = false)
    {
        if (!savedLook)
            appSettings()->remove("motionLook");
        doc = std::make_unique<MotionDocument>(makeAppData(), scriptedServices(script));
    }
    ~MotionRig()
    {
        script->gated = false;
        script->gate.release(1000);
        doc.reset();
    }

    // Opens and waits for the answer and for its metering run.
    bool open(const QString &path)
    {
        doc->open(path);
        return QTest::qWaitFor([&] { return !doc->isOpening() && !doc->isMetering(); }, 5000) &&
               doc->clipFile() == path;
    }
    // Reports a view size and waits until the render it asks for landed.
    bool showFrame(QSize size = QSize(32, 18))
    {
        doc->setViewSize(size);
        return idle();
    }
    bool idle()
    {
        return QTest::qWaitFor(
            [&] { return !doc->renderBusy() && !doc->isMetering() && !doc->editHistory().stepOpen(); }, 5000);
    }
    std::size_t steps() const { return doc->editHistory().undoList().size(); }
    void edit(const std::function<void(MotionLook &)> &change)
    {
        MotionLook l = doc->currentLook();
        change(l);
        doc->setLook(l);
        doc->editHistory().commit();
    }
};
