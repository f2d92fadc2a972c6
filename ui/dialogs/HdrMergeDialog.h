#pragma once
// The Merge to HDR dialog: refuses pictures without linear light and brackets
// of ten or more, asks how to merge, keeps those choices in the settings and
// hands the pictures and the filled options to the merge.

#include "engine/render/HdrMergeDng.h"
#include "library/FactsReader.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace hdrmerge {

struct Method {
    const char *title;
    const char *explanation;
};
// Row i is method number i (0 HDR DNG, 1 natural blend, 2 dramatic).
const std::array<Method, 3> &methods();
// The shadow noise amount of each level, Off to High.
const std::array<double, 4> &shadowNoiseAmounts();

// The refusal text for the bracket, or an empty text when it may be merged:
// the first file with a suffix of no linear light, then the count.
QString refusal(const QStringList &files);
// What makes the pictures look like no bracket, as a text for the user, or
// an empty text: more than one camera, or two pictures of one exposure
// (aperture, shutter and ISO as the files tell them).
QString doubts(const QStringList &files,
               const std::function<library::Facts(const QString &)> &read = library::readFacts);

} // namespace hdrmerge

class HdrMergeDialog : public QDialog {
    Q_OBJECT

public:
    // Filled from the hdr/ settings; count is the number of pictures.
    HdrMergeDialog(int count, QWidget *parent);

    // The merge options from the controls and the blend keys the HDR panel left.
    hdrdng::Options options() const;
    // Stores the dialog's own five keys.
    void storeSettings() const;

    QButtonGroup *methodGroup;
    QLabel *strengthLabel;
    QSlider *strength;
    QLabel *strengthValue;
    QComboBox *deghost;
    QComboBox *shadowNoise;
    QCheckBox *align;

private:
    void enableStrength();
};

using HdrMerge = std::function<void(const QStringList &files, const hdrdng::Options &options)>;

// The checks, the modal dialog over parent and, on Merge, the stored choices
// and the merge.
void runHdrMergeDialog(QWidget *parent, const QStringList &files, const HdrMerge &merge);
