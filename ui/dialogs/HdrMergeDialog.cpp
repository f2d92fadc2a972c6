/*
 * Takes a bracket from check to merge: the files pass refusal, then doubts, which the user may
 * override, and then a modal dialog whose accepted choices go to the caller's merge callback. The
 * constructor fills the controls from the hdr/ settings and keeps them in range, options() turns
 * them into the values the merge takes, and storeSettings() writes them back once Merge was
 * pressed. Radio button ids and combo box indexes are row numbers of the tables here and are what
 * gets stored, so reordering a table changes the meaning of settings already saved. The edges,
 * darkBlend and bake keys are only read here; HdrPanel::mergeAgain writes them.
 */
#include "ui/dialogs/HdrMergeDialog.h"

#include "ui/dialogs/StoredValues.h"

#include "library/FactsReader.h"
#include "platform/AppSettings.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace hdrmerge {

// The constructor makes one radio button per row and gives it the row number as its id. A new or
// moved row also needs the clamp to 0..2 in the constructor and the test for method 2 in
// enableStrength() changed.
const std::array<Method, 3> &methods()
{
    static const std::array<Method, 3> table{{
        {"HDR DNG: the full range, to edit yourself",
         "Every stop the bracket holds, as one RAW's light: highlights above white kept, each pixel from the "
         "exposures that saw it cleanest. It opens with Auto Settings, which you can change. The most to "
         "work "
         "with."},
        {"Natural blend: exposure fusion",
         "A natural, finished picture: each part taken from the exposures that show it best (well exposed, "
         "detailed, rich in color) and blended through a Laplacian pyramid so no seam or halo shows."},
        {"Dramatic: tone mapped",
         "The bold, detailed HDR look: the large range squeezed and the middle and fine detail raised hard, "
         "with the glow round edges that goes with it. Strength sets how far."},
    }};
    return table;
}

// Indexed by the shadow noise combo box, so the entries must stay in step with levelNames():
// Medium is index 2 and gives 0.65.
const std::array<double, 4> &shadowNoiseAmounts()
{
    static const std::array<double, 4> amounts{0.0, 0.35, 0.65, 1.0};
    return amounts;
}

// Tests the names only and opens no file. The caller takes an empty result as leave to go on.
QString refusal(const QStringList &files)
{
    // Formats whose light is not linear: the exposures would not add up.
    static const QStringList refused{"jpg", "jpeg", "png", "tif", "tiff", "webp"};
    // The file type is tested before the count, so twelve files with one JPEG among them get the
    // JPEG text. The suffix is lowered first, so "A.JPG" is caught; a suffix not in the list, or
    // none, passes.
    for (const QString &file : files) {
        if (refused.contains(QFileInfo(file).suffix().toLower()))
            return QStringLiteral("Merge to HDR takes RAW files (or DNGs): their light is linear, so the "
                                  "exposures add up truly. %1 is not one.")
                .arg(QFileInfo(file).fileName());
    }
    // Nine files pass, ten are refused.
    if (files.size() >= 10)
        return QStringLiteral("Choose two to nine pictures of one bracket.");
    return {};
}

// Returns the first doubt found, cameras before exposures. The facts come through read, so a
// caller can supply them without real files.
QString doubts(const QStringList &files, const std::function<library::Facts(const QString &)> &read)
{
    // Each file is read once, up front, because the pair loop below visits the same facts
    // repeatedly. facts[i] belongs to files[i], which the message relies on for the names.
    std::vector<library::Facts> facts;
    for (const QString &file : files)
        facts.push_back(read(file));
    // Distinct camera names in the order met, for the message. A file that names no camera is left
    // out and so raises no doubt.
    QStringList cameras;
    for (const library::Facts &f : facts)
        if (!f.camera.isEmpty() && !cameras.contains(f.camera))
            cameras << f.camera;
    if (cameras.size() > 1)
        return QStringLiteral("These pictures come from more than one camera (%1), but a bracket is one "
                              "camera's pictures of one scene at different exposures.")
            .arg(cameras.join(QStringLiteral(", ")));
    // Exposure in stops, from what the files say; unknown values say nothing.
    const auto stops = [](const library::Facts &f) -> std::optional<double> {
        // All three values are needed: a zero would put a division by zero or the logarithm of
        // zero into the formula below.
        if (f.aperture <= 0 || f.shutter <= 0 || f.iso <= 0)
            return std::nullopt;
        // Aperture 8, shutter 0.01 and ISO 100 give log2(6400), about 12.64; ISO 200 takes one
        // stop off, 11.64. Different settings that let in the same light therefore come out equal.
        return std::log2(f.aperture * f.aperture / f.shutter) - std::log2(f.iso / 100.0);
    };
    // Every pair is compared, not just neighbours, since the files may come in any order and equal
    // frames need not be adjacent.
    for (std::size_t i = 0; i < facts.size(); ++i)
        for (std::size_t j = i + 1; j < facts.size(); ++j) {
            const auto a = stops(facts[i]);
            const auto b = stops(facts[j]);
            // The tolerance absorbs rounding in the recorded values: shutters of 1/60 and 1/64
            // differ by 0.09 stops and count as equal, while a bracket in steps of a third of a
            // stop passes.
            if (a && b && std::abs(*a - *b) < 0.1)
                return QStringLiteral("%1 and %2 have the same exposure, but a bracket's pictures each have "
                                      "another, so that together they hold more light than one.")
                    .arg(QFileInfo(files[int(i)]).fileName(), QFileInfo(files[int(j)]).fileName());
        }
    return {};
}

} // namespace hdrmerge

namespace {

// Shared by the Deghost and Shadow noise combo boxes. The index, not the text, is stored and
// handed on, so the wording may change but the order may not.
const QStringList &levelNames()
{
    static const QStringList names{"Off", "Low", "Medium", "High"};
    return names;
}

} // namespace

// Builds all the controls first, then loads the stored values into them, and last sets the enabled
// state that follows from the loaded method.
HdrMergeDialog::HdrMergeDialog(int count, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Merge to HDR"));
    setMinimumWidth(480);
    auto *layout = new QVBoxLayout(this);

    auto *heading = new QLabel(QStringLiteral("Merge %1 pictures to HDR").arg(count), this);
    QFont headingFont = theme::bodyFont();
    headingFont.setPixelSize(14);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    layout->addWidget(noteLabel(
        QStringLiteral(
            "The bracket is aligned, merged in light and written as a DNG beside the first picture, "
            "then opened with a panel to set how it starts (Auto Settings on), to edit in RAW Edit "
            "or Film Edit like any RAW. The originals are left as they are."),
        this));

    methodGroup = new QButtonGroup(this);
    for (int id = 0; id < int(hdrmerge::methods().size()); ++id) {
        const hdrmerge::Method &method = hdrmerge::methods()[id];
        auto *button = new QRadioButton(QString::fromUtf8(method.title), this);
        button->setToolTip(QString::fromUtf8(method.explanation));
        methodGroup->addButton(button, id);
        layout->addWidget(button);
        layout->addWidget(noteLabel(QString::fromUtf8(method.explanation), this));
    }

    auto *strengthRow = new QHBoxLayout;
    strengthLabel = new QLabel(QStringLiteral("Strength"), this);
    strength = new QSlider(Qt::Horizontal, this);
    strength->setRange(0, 100);
    strengthValue = new QLabel(this);
    strengthValue->setObjectName(QStringLiteral("strengthValue"));
    // Room for the widest value, so that the slider beside it does not change length as the number
    // gains or loses digits.
    strengthValue->setMinimumWidth(QFontMetrics(strengthValue->font()).horizontalAdvance(QStringLiteral("100")));
    strengthValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(strength, &QSlider::valueChanged, strengthValue,
            [this](int value) { strengthValue->setText(QString::number(value)); });
    strengthRow->addWidget(strengthLabel);
    strengthRow->addWidget(strength, 1);
    strengthRow->addWidget(strengthValue);
    layout->addLayout(strengthRow);

    auto *form = new QFormLayout;
    deghost = new QComboBox(this);
    deghost->addItems(levelNames());
    deghost->setToolTip(QStringLiteral(
        "Where something moved between frames (people, leaves, water, clouds), the frames that disagree with "
        "the middle exposure are left out there. Higher catches smaller movements."));
    form->addRow(QStringLiteral("Deghost"), deghost);
    shadowNoise = new QComboBox(this);
    shadowNoise->addItems(levelNames());
    shadowNoise->setToolTip(QStringLiteral(
        "Cleans the noise in the deep shadows of the merged picture, its color blotches most of all, and "
        "leaves the rest as it is. The darkest parts come from the longest exposure already; this smooths "
        "what is left."));
    form->addRow(QStringLiteral("Shadow noise reduction"), shadowNoise);
    align = new QCheckBox(QStringLiteral("Align the pictures (handheld)"), this);
    form->addRow(QString(), align);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *merge = buttons->addButton(QStringLiteral("Merge"), QDialogButtonBox::AcceptRole);
    // Enter merges with the choices as shown.
    merge->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The clamp matters: button() returns null for an id the group does not have, and the result
    // is used at once. A stored 7 selects method 2.
    methodGroup->button(std::clamp(storedInt("hdr/method", 0), 0, 2))->setChecked(true);
    // Needs no clamp, as the slider holds the value within its own range of 0 to 100.
    strength->setValue(storedInt("hdr/strength", 70));
    // Set by hand because valueChanged is silent when the value stays the same: a stored 0 equals
    // the slider's starting value and would leave the label empty.
    strengthValue->setText(QString::number(strength->value()));
    deghost->setCurrentIndex(std::clamp(storedInt("hdr/deghost", 2), 0, 3));
    shadowNoise->setCurrentIndex(std::clamp(storedInt("hdr/shadowNoise", 2), 0, 3));
    align->setChecked(appSettings()->value(QStringLiteral("hdr/align"), true).toBool());
    // idClicked reports the user's clicks but not the setChecked() above, so the first state has
    // to be set here.
    enableStrength();
    connect(methodGroup, &QButtonGroup::idClicked, this, [this] { enableStrength(); });
}

// Strength belongs to method 2 alone. Greying it out keeps its value, which options() and
// storeSettings() still pass on for the other methods.
void HdrMergeDialog::enableStrength()
{
    const bool dramatic = methodGroup->checkedId() == 2;
    strengthLabel->setEnabled(dramatic);
    strength->setEnabled(dramatic);
    strengthValue->setEnabled(dramatic);
}

// Turns control positions into merge values; strength 70 becomes 0.7. It only reads, so it may be
// called while the dialog is open or after it closed.
hdrdng::Options HdrMergeDialog::options() const
{
    hdrdng::Options o;
    o.method = methodGroup->checkedId();
    o.deghost = deghost->currentIndex();
    o.align = align->isChecked();
    o.strength = strength->value() / 100.0;
    // A combo box without a selection reports -1; the clamp makes that Off instead of an index
    // outside the table.
    o.shadowNoise = hdrmerge::shadowNoiseAmounts()[std::clamp(shadowNoise->currentIndex(), 0, 3)];
    // These have no control in this dialog. They follow the last Merge again in the HDR panel, or
    // the defaults 0.5 and 0.3 when nothing is stored.
    o.edges = storedInt("hdr/edges", 50) / 100.0;
    o.darkBlend = storedInt("hdr/darkBlend", 30) / 100.0;
    o.defringe = Defringe{};
    o.bake = appSettings()->value(QStringLiteral("hdr/bake"), false).toBool();
    return o;
}

// Stores raw positions and indexes, strength as 0 to 100, because the constructor reads them back
// in the same form.
void HdrMergeDialog::storeSettings() const
{
    AppSettings *settings = appSettings();
    settings->setValue(QStringLiteral("hdr/shadowNoise"), shadowNoise->currentIndex());
    settings->setValue(QStringLiteral("hdr/method"), methodGroup->checkedId());
    settings->setValue(QStringLiteral("hdr/deghost"), deghost->currentIndex());
    settings->setValue(QStringLiteral("hdr/align"), align->isChecked());
    settings->setValue(QStringLiteral("hdr/strength"), strength->value());
}

// merge must hold a callable, since it is called without a test. It runs before this function
// returns, and not at all after a refusal or a cancel.
void runHdrMergeDialog(QWidget *parent, const QStringList &files, const HdrMerge &merge)
{
    const QString refused = hdrmerge::refusal(files);
    if (!refused.isEmpty()) {
        QMessageBox::information(parent, QStringLiteral("Merge to HDR"), refused, QMessageBox::Ok);
        return;
    }
    // A doubt is put to the user, who may know better: merging goes on.
    if (const QString doubt = hdrmerge::doubts(files); !doubt.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Merge to HDR"), doubt, QMessageBox::NoButton, parent);
        QPushButton *anyway = box.addButton(QStringLiteral("Merge Anyway"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(anyway);
        box.exec();
        // Comparing the button also covers Escape and closing the box, which count as a no.
        if (box.clickedButton() != anyway)
            return;
    }
    HdrMergeDialog dialog(int(files.size()), parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const hdrdng::Options options = dialog.options();
    // Stored before the merge starts, so the choices are kept however the merge ends. A cancelled
    // dialog has returned above and leaves the settings alone.
    dialog.storeSettings();
    merge(files, options);
}
