#pragma once
// The start-up splash: the product, a progress bar with the current step and
// a film leader winding into its canister. It fades out by itself once start-up
// is finished, its bar has filled and it has been up long enough, and deletes
// itself when it closes (hold it in a QPointer).

#include <QElapsedTimer>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QTimer;

class Splash : public QWidget {
    Q_OBJECT
public:
    // Counts the films and papers of the packs folder beside the executable.
    Splash();
    ~Splash() override;

    void setProgress(double fraction);    // raises the target; repaints at most every 50 ms
    void setProgressNow(double fraction); // target and shown at once, no easing (for pictures)
    void setMessage(const QString &text);
    void finish();
    void fadeOut();
    QImage renderImage(); // 1680 x 1000 at device-pixel ratio 2, transparent corners

    double targetProgress() const { return target_; }
    double shownProgress() const { return shown_; }
    bool isFinished() const { return finished_; }
    bool isFading() const { return fading_; }
    QString message() const { return message_; }
    QString versionLine() const { return versionLine_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void advance();
    void tick();

    QPixmap product_;
    QPixmap canister_;
    QPixmap leader_;
    double target_ = 0;
    double shown_ = 0;
    double tickShown_ = -1; // the shown progress of the last whole repaint a tick asked for
    qint64 lastAdvance_ = 0;
    qint64 lastRepaint_ = -1000;
    bool finished_ = false;
    bool fading_ = false;
    QString message_;
    QString versionLine_;
    QElapsedTimer clock_;
    QTimer *timer_;
};

// "Version 0.11.8  ·  9 films  ·  5 papers": the version and the counts of the
// pack's index (films as the film picker offers them, every print stock as a
// paper); the version alone when the index cannot be read.
QString splashVersionLine(const QString &version, const QString &packsFolder);

// The whole percent shown for a progress; the small addition keeps products
// such as 28.999999999999996 from flooring one short.
int splashPercent(double shown);
