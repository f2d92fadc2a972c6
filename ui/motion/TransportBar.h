#pragma once
// The strip under the motion viewer: step back, play or pause, step forward,
// the playhead's timecode, a scrubber over the clip and its duration. It
// drives the Motion document's playback and keeps no playback state of its
// own; the keys named in its tooltips are the main window's shortcuts.

#include <QPixmap>
#include <QString>
#include <QWidget>

class MotionDocument;
class QLabel;
class QToolButton;
class ValueSlider;

// "mm:ss:ff" for n frames at rate fps (at least one frame per second);
// minutes are not wrapped into hours.
QString transportTimecode(long long frames, double fps);

// The bar's 14 × 14 icons: 0 back one frame, 1 play, 2 pause, 3 forward.
QPixmap transportIcon(int kind, double devicePixelRatio);

class TransportBar : public QWidget {
    Q_OBJECT

public:
    TransportBar(MotionDocument &document, QWidget *parent = nullptr);
    ~TransportBar() override;

    void refresh();

    // Read by tests.
    QToolButton *backButton() const { return back; }
    QToolButton *playButton() const { return play; }
    QToolButton *forwardButton() const { return forward; }
    QLabel *timeText() const { return timeLabel; }
    QLabel *durationText() const { return durationLabel; }
    ValueSlider *scrubberSlider() const { return scrubber; }
    int iconRedraws() const { return iconDraws; }

private:
    QToolButton *makeButton(int kind, const QString &tooltip);

    MotionDocument &document;
    QToolButton *back = nullptr;
    QToolButton *play = nullptr;
    QToolButton *forward = nullptr;
    QLabel *timeLabel = nullptr;
    QLabel *durationLabel = nullptr;
    ValueSlider *scrubber = nullptr;
    bool lastPlaying = false;
    int iconDraws = 0;
};
