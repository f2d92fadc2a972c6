#include "ui/dialogs/HdrMergeDialog.h"

#include "ui/dialogs/StoredValues.h"

#include "platform/AppSettings.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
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

namespace hdrmerge {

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

const std::array<double, 4> &shadowNoiseAmounts()
{
    static const std::array<double, 4> amounts{0.0, 0.35, 0.65, 1.0};
    return amounts;
}

QString refusal(const QStringList &files)
{
    // Formats whose light is not linear: the exposures would not add up.
    static const QStringList refused{"jpg", "jpeg", "png", "tif", "tiff", "webp"};
    for (const QString &file : files) {
        if (refused.contains(QFileInfo(file).suffix().toLower()))
            return QStringLiteral("Merge to HDR takes RAW files (or DNGs): their light is linear, so the "
                                  "exposures add up truly. %1 is not one.")
                .arg(QFileInfo(file).fileName());
    }
    if (files.size() >= 10)
        return QStringLiteral("Choose two to nine pictures of one bracket.");
    return {};
}

} // namespace hdrmerge

namespace {

const QStringList &levelNames()
{
    static const QStringList names{"Off", "Low", "Medium", "High"};
    return names;
}

} // namespace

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
    strengthRow->addWidget(strengthLabel);
    strengthRow->addWidget(strength, 1);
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
    merge->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    methodGroup->button(std::clamp(storedInt("hdr/method", 0), 0, 2))->setChecked(true);
    strength->setValue(storedInt("hdr/strength", 70));
    deghost->setCurrentIndex(std::clamp(storedInt("hdr/deghost", 2), 0, 3));
    shadowNoise->setCurrentIndex(std::clamp(storedInt("hdr/shadowNoise", 2), 0, 3));
    align->setChecked(appSettings()->value(QStringLiteral("hdr/align"), true).toBool());
    enableStrength();
    connect(methodGroup, &QButtonGroup::idClicked, this, [this] { enableStrength(); });
}

void HdrMergeDialog::enableStrength()
{
    const bool dramatic = methodGroup->checkedId() == 2;
    strengthLabel->setEnabled(dramatic);
    strength->setEnabled(dramatic);
}

hdrdng::Options HdrMergeDialog::options() const
{
    hdrdng::Options o;
    o.method = methodGroup->checkedId();
    o.deghost = deghost->currentIndex();
    o.align = align->isChecked();
    o.strength = strength->value() / 100.0;
    o.shadowNoise = hdrmerge::shadowNoiseAmounts()[std::clamp(shadowNoise->currentIndex(), 0, 3)];
    o.edges = storedInt("hdr/edges", 50) / 100.0;
    o.darkBlend = storedInt("hdr/darkBlend", 30) / 100.0;
    o.defringe = Defringe{};
    o.bake = appSettings()->value(QStringLiteral("hdr/bake"), false).toBool();
    return o;
}

void HdrMergeDialog::storeSettings() const
{
    AppSettings *settings = appSettings();
    settings->setValue(QStringLiteral("hdr/shadowNoise"), shadowNoise->currentIndex());
    settings->setValue(QStringLiteral("hdr/method"), methodGroup->checkedId());
    settings->setValue(QStringLiteral("hdr/deghost"), deghost->currentIndex());
    settings->setValue(QStringLiteral("hdr/align"), align->isChecked());
    settings->setValue(QStringLiteral("hdr/strength"), strength->value());
}

void runHdrMergeDialog(QWidget *parent, const QStringList &files, const HdrMerge &merge)
{
    const QString refused = hdrmerge::refusal(files);
    if (!refused.isEmpty()) {
        QMessageBox::information(parent, QStringLiteral("Merge to HDR"), refused, QMessageBox::Ok);
        return;
    }
    HdrMergeDialog dialog(int(files.size()), parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const hdrdng::Options options = dialog.options();
    dialog.storeSettings();
    merge(files, options);
}
