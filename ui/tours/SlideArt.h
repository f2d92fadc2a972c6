#pragma once
// The animated picture above each slide of the features overview: one
// painter per art kind, playing as a loop from the moment its slide shows.

#include "ui/tours/FeatureSlides.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <vector>

class QPainter;

namespace features {

class Art : public QWidget {
public:
    struct Film {
        QString name;   // the stock's display name, from the pack
        QColor color;   // its name tag
        QImage picture; // the landscape rendered through it
    };

    explicit Art(QWidget *parent);
    Art(QWidget *parent, const PackFacts &facts);

    int kind = 0;
    QElapsedTimer clock;

    // Paints one frame of `kind` at t seconds into the painter, as the
    // widget does every 16 ms (tests and benchmarks call it directly).
    void paintFrame(QPainter &painter, double t);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintFilmStrip(QPainter &painter, const QRectF &box, double t);
    void paintRawVsFilm(QPainter &painter, const QRectF &box, double t);
    void paintProcess(QPainter &painter, const QRectF &box, double t);
    void paintStocks(QPainter &painter, const QRectF &box, double t);
    void paintLooks(QPainter &painter, const QRectF &box, double t);
    void paintHdr(QPainter &painter, const QRectF &box, double t);
    void paintMasks(QPainter &painter, const QRectF &box, double t);
    void paintCleanUp(QPainter &painter, const QRectF &box, double t);
    void paintFrames(QPainter &painter, const QRectF &box, double t);
    void paintGear(QPainter &painter, const QRectF &box, double t);
    void paintReady(QPainter &painter, const QRectF &box, double t);

    const QImage &portra() const;

    QImage raw;
    QImage negative;
    QImage skyOverlay;
    QImage carrier;
    QImage streamDeck;
    QImage branding;
    QImage hdrDark;
    QImage hdrBright;
    QImage hdrMerged;
    QImage ssFull;
    QImage ssSoft;
    QImage ssSharp;
    QImage ssNoisy;
    std::vector<Film> films;
    QString stocksCaption; // "<films> film profiles · <papers> papers"
};

} // namespace features
