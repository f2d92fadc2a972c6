#pragma once
// The floating "Merged HDR" panel over the canvas: sets how a merged picture
// starts (nine tone sliders, Auto Settings), changes its fringe removal at
// once, and merges the bracket again with other blend settings.

#include "ops/hdr/AutoTone.h"

#include <QFrame>
#include <QString>

#include <vector>

class Document;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
struct Recipe;

namespace hdrpanel {

// Position p of the nine values: exposure, highlights, shadows, whites,
// blacks, contrast, mid highlights, highlights range, edge cleanup.
double valueAt(const hdr::HdrAutoSettings &s, int position);
void setValueAt(hdr::HdrAutoSettings &s, int position, double value);

// The merged picture's tone as the nine values give it: HDR tone active, its
// values from them, the edge cleanup into both edge fields of the fringe
// removal.
void setHdrTone(Recipe &r, const hdr::HdrAutoSettings &s);

// The panel's height and top edge in a parent of that height, for content
// that wants contentHeight.
struct Placement {
    int height = 0;
    int y = 0;
};
Placement place(int parentHeight, int contentHeight);

} // namespace hdrpanel

class HdrPanel : public QFrame {
    Q_OBJECT

public:
    HdrPanel(Document &document, const hdr::HdrAutoSettings &start, QWidget *parent);

    bool eventFilter(QObject *watched, QEvent *event) override;

    void reposition();
    // The height the panel wants: its controls and the row of Done.
    int naturalHeight() const;
    void showValues(const hdr::HdrAutoSettings &values);
    void apply();
    void mergeAgain();

    struct ToneRow {
        QSlider *slider;
        QLabel *value;
        double scale;
    };

    QCheckBox *autoSettings;
    QWidget *content;
    QWidget *endBar;
    QSlider *darkFrames;
    QSlider *edgeFeather;
    QCheckBox *bake;
    QPushButton *mergeAgainButton;
    QPushButton *asMerged;
    QPushButton *done;
    std::vector<ToneRow> toneRows;
    std::vector<QSlider *> fringeSliders; // magenta, its hue, green, its hue

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void toneMoved();
    void enableMergeAgain();
    void finish();
    bool pickingNow() const;

    Document &document_;
    hdr::HdrAutoSettings start_;
    bool guard_ = false;
    QString picture_;
};

// Replaces any panel inside canvas by a new one with these starting values.
HdrPanel *showHdrPanel(Document &document, QWidget *canvas, const hdr::HdrAutoSettings &start);
