#pragma once
// The Motion editor's model on the GUI thread: the one open clip, the look it
// is graded with and that look's undo history, the current frame's picture,
// the playhead, metering, the pixel probe and the exports.
//
// Every use of the clip renderer is a function object queued to `worker` on
// the "motion" thread, one at a time; its answer comes back as a queued call.
// Metering runs and movie exports each have a thread of their own, report to
// the application object and reach the document only through a QPointer; the
// destructor cancels and waits for all of them.

#include "film/FilmPack.h"
#include "motion/ClipInfo.h"
#include "motion/FramePipeline.h"
#include "motion/MotionLook.h"
#include "motion/MotionServices.h"
#include "motion/PlaybackClock.h"
#include "motion/VideoFrame.h"
#include "platform/AppData.h"
#include "recipe/UndoHistory.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class MotionDocument : public QObject {
    Q_OBJECT
public:
    // A clip's measurement with the input settings it was made with.
    struct MeterEntry {
        int levels = LevelsFromFile;
        int matrix = MatrixFromFile;
        std::optional<video::LogType> format;
        std::optional<double> highlight;
    };
    struct LookNames {
        std::string name;
        std::string description;
    };
    using Stacks = EditHistory<MotionLook>::Stacks;

    explicit MotionDocument(const AppData &appData, QObject *parent = nullptr);
    // The same with other services put in (tests).
    MotionDocument(const AppData &appData, MotionServices services, QObject *parent = nullptr);
    ~MotionDocument() override;
    MotionDocument(const MotionDocument &) = delete;
    MotionDocument &operator=(const MotionDocument &) = delete;

    // --- the look ---
    void setLook(const MotionLook &next);
    void resetExposure();
    void resetTone();
    void resetColour();
    void resetEffects();
    void setFilm(const std::string &stock);
    EditHistory<MotionLook> &editHistory() { return *history; }

    const FilmStock *currentFilmStock() const;
    // The film pack's index (its lists of filming and printing stocks).
    const FilmPack &pack() const { return *filmPack; }
    double defaultGrade() const;
    bool printsOnPaper() const;
    bool printsOnBlackAndWhitePaper() const;
    video::LogType effectiveFormat() const;

    // --- the clip and the view ---
    void open(const QString &path);
    void setViewSize(QSize size);
    void setShowLog(bool on);
    void dismissNotice();

    // --- playback (MotionDocumentTransport.cpp) ---
    void play();
    void pause();
    void togglePlay();
    void seek(double seconds);
    void stepFrames(int n);
    // The clock step; run by the play timer (public so tests can step it).
    void tick();
    const QTimer &playbackTimer() const { return playTimer; }
    // The clip's sound output.
    ClipAudio &sound() { return *audio; }

    // --- metering and the probe (MotionDocumentMetering.cpp) ---
    void setProbe(std::optional<QPointF> position);

    // --- exports (MotionDocumentExport.cpp) ---
    void exportTo(const QString &path);
    void cancelExport();
    QString defaultExportName() const;
    void exportLUT(const QString &path);
    QString defaultLutName() const;
    LookNames lookDescription() const;

    // --- read access ---
    const MotionLook &currentLook() const { return look; }
    const std::optional<ClipInfo> &clipInfo() const { return clip; }
    const QString &clipFile() const { return clipPath; }
    bool isOpening() const { return opening; }
    const QString &statusText() const { return status; }
    const QString &noticeText() const { return notice; }
    // The notice an 8-bit clip opens with: advice that it may not be log
    // footage, not a failure.
    static QString eightBitClipNotice();
    const QString &probeReadout() const { return probeText; }
    const QImage &picture() const { return frameImage; }
    const std::shared_ptr<const VideoFrame> &currentFrame() const { return frame; }
    const std::optional<FrameCoding> &coding() const { return frameCoding; }
    double gradeMilliseconds() const { return gradeMs; }
    bool showingLog() const { return showLog; }
    bool isPlaying() const { return playing; }
    double playhead() const { return time; }
    const std::optional<double> &meteredExposure() const { return meteredEV; }
    bool isMetering() const { return metering; }
    bool isExporting() const { return exporting; }
    // Tables asked for by exportLUT and not yet written (or failed).
    bool isWritingLut() const { return lutsInFlight > 0; }
    double exportFraction() const { return exportProgress; }
    bool renderBusy() const { return renderInFlight; }
    // The size frames are rendered at; invalid until a viewer reports one.
    QSize renderSize() const { return viewSize; }
    const std::map<QString, MeterEntry> &meterCache() const { return meters; }

signals:
    void changed();
    void frameChanged();
    void statusChanged();
    void timeChanged();

private:
    void runOnWorker(std::function<void()> task);
    void scheduleRender();
    void onOpened(const ClipInfo &info, const QString &path, int n);
    void onRendered(std::optional<RenderedFrame> result, const QString &error);
    void applyLook(const MotionLook &previous);
    void saveLook();
    void meter();
    void applyMeter();
    void stopPlaying();
    void startWorker(QThread *job, QThread::Priority priority);
    MotionLook captureLook() const;
    bool monochromeFilm(const MotionLook &l) const;
    // The recipe exports and renders use: the metered exposure in place of
    // the recipe's when automatic exposure is on.
    Recipe gradedRecipe() const;
    double frameDuration() const;
    double lastTime() const;

    AppData appData;
    MotionServices services;
    std::unique_ptr<FilmPack> filmPack;
    std::unique_ptr<FrameRenderer> renderer;
    QThread thread;
    QObject *worker = nullptr;
    MotionLook look;
    std::optional<ClipInfo> clip;
    QString clipPath;
    int clipGeneration = 0;
    int openCounter = 0;
    bool opening = false;
    QString status = QStringLiteral("Open a log clip to begin");
    QString notice;
    std::optional<FrameCoding> frameCoding;
    double gradeMs = 0;
    Stopwatch statusClock;
    std::optional<double> meteredEV;
    bool metering = false;
    bool showLog = false;
    std::map<QString, MotionLook> looksByClip;
    std::unique_ptr<EditHistory<MotionLook>> history;
    std::map<QString, Stacks> historyByClip;
    std::map<QString, MeterEntry> meters;
    int meterGeneration = 0;
    QList<QPointer<QThread>> workers;
    // One cancel flag per metering run still going; raised by the destructor.
    QList<std::shared_ptr<std::atomic<bool>>> meterCancels;
    QImage frameImage;
    std::shared_ptr<const VideoFrame> frame;
    QSize viewSize;
    bool renderInFlight = false;
    bool renderAgain = false;
    std::optional<QPointF> probe;
    QString probeText;
    bool playing = false;
    double time = 0;
    double playStart = 0;
    std::unique_ptr<ClipAudio> audio;
    Stopwatch playClock;
    QTimer playTimer;
    double exportProgress = 0;
    bool exporting = false;
    int lutsInFlight = 0;
    std::atomic<bool> cancelRequested{false};
};
