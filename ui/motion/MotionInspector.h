#pragma once
// The motion page's grading panel: a fixed-width column of sections that
// edit the Motion document's look. It keeps no look of its own: every
// control writes through the document, and the whole panel is read again
// from the document on each `changed`. Sections: Film & Paper, Exposure,
// Tone, White Balance, Effects, Log Input and Export.

#include "recipe/ControlSpecs.h"

#include <QScrollArea>
#include <QString>

#include <functional>
#include <vector>

class MotionDocument;
class QLabel;
class QPushButton;
class ParamSlider;
struct MotionLook;

// An empty word-wrapped readout in the small fixed-pitch font, faint.
QLabel *readoutLabel();
// A small grey push button of the Export section.
QPushButton *exportButton(const QString &text, const QString &tooltip);

class MotionInspector : public QScrollArea {
    Q_OBJECT

public:
    MotionInspector(MotionDocument &document, int darkroom, QWidget *parent = nullptr);
    ~MotionInspector() override;

    void refresh();

signals:
    void exportRequested();
    void exportLUTRequested();

private:
    struct SpecBinding {
        ParamSlider *slider = nullptr;
        std::function<ControlSpec()> spec;
        std::function<double()> get;
        std::function<void(double)> set;
        std::function<double()> defaultValue;
    };

    void edit(const std::function<void(MotionLook &)> &change);
    ParamSlider *specSlider(
        const std::function<ControlSpec()> &spec, const std::function<double()> &get,
        const std::function<void(double)> &set,
        const std::function<double()> &defaultValue = [] { return 0.0; });
    void buildStocks();
    void buildExposure();
    void buildTone();
    void buildColour();
    void buildEffects();
    void buildInput();
    void buildExport();

    MotionDocument *document;
    int darkroom;
    QWidget *content;
    std::vector<SpecBinding> bindings;
    std::vector<std::function<void()>> refreshers;
};
