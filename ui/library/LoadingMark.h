#pragma once
// The small animated mark of the filmstrip's header while thumbnails load:
// a film leader sliding out of its canister and back, beside a status text.

#include <QElapsedTimer>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QTimer;

// The resource at 6.5 % of its stored size, sharp at device pixel ratio 2;
// a null pixmap when it cannot be read.
QPixmap loadMarkPixmap(const QString &resource);
// Where the leader strip is drawn, in the mark's pixels, at this phase clock.
qreal leaderOffset(qint64 elapsedMs);

class LoadingMark : public QWidget {
public:
    explicit LoadingMark(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return statusText; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPixmap canisterPixmap;
    QPixmap stripPixmap;
    QTimer *repaintTimer;
    QElapsedTimer phaseClock;
    QString statusText;
};
