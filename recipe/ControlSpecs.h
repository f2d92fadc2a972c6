#pragma once
// One print control described once for both vocabularies: its two names, the
// shown range and unit, its explanation, and the mappings between the value the
// user sees and the value stored in the recipe. Widget-free, so the
// randomizer draws from the same table as the sliders.

#include <QString>
#include <functional>

struct ControlSpec {
    QString photographicName;
    QString darkroomName;
    double min = -100;
    double max = 100;
    int decimals = 0;
    QString unit;
    QString tip;
    std::function<double(double)> fromShown;
    std::function<double(double)> toShown;

    // The tip, then the control's name in the other vocabulary and the stored
    // value, so a user of either vocabulary can find the other's terms.
    QString tooltip(bool darkroomVocabulary, double storedValue) const;
};

// "Darkroom" or "Photographic".
QString vocabularyName(bool darkroomVocabulary);

namespace controls {

// The paper-grade spec for a paper whose softest grade is softestGrade; a
// grade not above the neutral 115 (or not finite) cannot span the soft half,
// so the usual softest grade 180 stands in for it.
ControlSpec contrast(float softestGrade);

extern const ControlSpec brightness;
extern const ControlSpec density;
extern const ControlSpec shadowGrade;
extern const ControlSpec highlightGrade;
extern const ControlSpec shadows;
extern const ControlSpec highlights;
extern const ControlSpec toe;
extern const ControlSpec shoulder;
extern const ControlSpec toeWidth;
extern const ControlSpec shoulderWidth;
extern const ControlSpec snap;
extern const ControlSpec yellowFilter;
extern const ControlSpec magentaFilter;
extern const ControlSpec preflash;
extern const ControlSpec localBrightness;
extern const ControlSpec localContrast;

} // namespace controls
