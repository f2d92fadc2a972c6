// Build step 6: Noise Reduction, bound to the picture's decode settings, and
// AI Noise Removal, whose options belong to the program (settings keys) and
// whose buttons start the Document's derived-file jobs.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "platform/AppSettings.h"
#include "ui/Choice.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"
#include "ui/ai/ModelDialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Reads a number setting and forces it into the slider's range. A missing key gives the fallback;
// 250 in a range of 0 to 100 gives 100; text that is no number converts to 0 and is then raised to
// min, so it does not give the fallback.
double storedValue(const char *key, double fallback, double min, double max)
{
    return std::clamp(appSettings()->value(QString::fromLatin1(key), fallback).toDouble(), min, max);
}

} // namespace

// A slider from 0 to 100 that keeps itself in the program's settings: it loads its value under the
// key and writes each change back. The lambda holds on to the bare key pointer, so the key must
// live as long as the slider, as a string literal does.
ParamSlider *settingSlider(QVBoxLayout *layout, const QString &label, const char *key, double defaultValue,
                           const QString &tooltip, const QColor &left, const QColor &right)
{
    auto *s = new ParamSlider(label, 0, 100, defaultValue, 0, QString());
    // Loaded before the connection below is made, so filling the slider does not write the setting
    // straight back.
    s->setValue(storedValue(key, defaultValue, 0, 100));
    s->setTip(tooltip);
    s->setTrack(left, right);
    // The slider is also the context object, so the connection ends with it.
    QObject::connect(s, &ParamSlider::valueChanged, s,
                     [key](double v) { appSettings()->setValue(QString::fromLatin1(key), v); });
    layout->addWidget(s);
    return s;
}

namespace {

// Noise Reduction and AI Noise Removal.
class NoisePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    void buildReduction();
    void buildAiRemoval();
    void buildEnhanced(QVBoxLayout *layout, bool enhanced);
    void buildDenoise(QVBoxLayout *layout);
    void buildSuperScale(QVBoxLayout *layout);
    void showJob();

    // Standard mode's strength. Enhanced mode hides the slider, but the denoise button still reads
    // its value in both modes.
    ParamSlider *amount = nullptr;
    // Enhanced mode's own settings, shown in the place of Amount.
    QWidget *enhancedGroup = nullptr;
    // These three are null until buildAiRemoval has run. showJob uses them unchecked, so it must
    // not be called before then.
    QPushButton *denoise = nullptr;
    QPushButton *scale = nullptr;
    QLabel *progress = nullptr;
};

} // namespace

void NoisePanel::build()
{
    buildReduction();
    buildAiRemoval();
}

// Each control is handed a pointer to a Recipe member, so the shared helpers do the reading and
// writing and this function needs no connections or refreshers of its own.
void NoisePanel::buildReduction()
{
    Section *reduction = addSection(QStringLiteral("Noise Reduction"),
                                    QStringLiteral("The RAW's noise evened out as it is decoded."), true);
    QVBoxLayout *layout = reduction->contentLayout();
    layout->addWidget(
        toggle(QStringLiteral("Noise reduction"), &Recipe::noiseReduction,
               QStringLiteral(
                   "On by default, as every RAW developer does: the RAW's color noise (the red, green and "
                   "blue speckle) evened out as the picture is decoded, to each picture's measured noise, "
                   "and its luminance noise as far as Luminance asks. Off, the decode keeps all of its "
                   "noise. Changing it reads the picture again.")));
    // Of the numbers, 0 and 100 are the range and 25 is the default; Luminance below starts at 0
    // instead, which means no smoothing until it is asked for.
    layout->addWidget(slider(
        QStringLiteral("Color"), 0, 100, 25, 0, QString(), &Recipe::colorNoise,
        QStringLiteral("How much of the color noise is taken out. 25, the usual default, is what Halvex has "
                       "always done. More evens color out over a wider area, for high ISO; less keeps fine "
                       "colored detail. 0 takes none out.")));
    layout->addWidget(slider(
        QStringLiteral("Luminance"), 0, 100, 0, 0, QString(), &Recipe::luminanceNoise,
        QStringLiteral("How much of the grainy brightness noise is smoothed, edges kept, to the picture's "
                       "measured noise. 0 by default: on film, the film's grain is the texture. A little (10 "
                       "to 25) cleans a high ISO picture; much more looks waxy.")));
}

// The network's denoise and Super Scale, both writing a new file beside the picture.
void NoisePanel::buildAiRemoval()
{
    // The members must be filled in the order used here: amount and enhancedGroup before the mode
    // can be switched, then both buttons and the progress label before showJob first runs.
    Section *ai = addSection(
        QStringLiteral("AI Noise Removal"),
        QStringLiteral("A RAW's noise taken out by a neural network, as a new DNG beside it."), true);
    QVBoxLayout *layout = ai->contentLayout();
    auto *mode = new Choice(QStringLiteral("Mode"));
    mode->addItem(QStringLiteral("Standard"), 0);
    mode->addItem(QStringLiteral("Enhanced"), 1);
    mode->setToolTip(QStringLiteral(
        "Standard is the network's result, at Amount. Enhanced finishes it against the sensor's "
        "measurements, "
        "with settings of its own: Strength up to about two and a half times as strong, fine detail given "
        "back, "
        "sharpening that leaves the noise alone, color blotches smoothed, and grain let back for a natural "
        "look. Enhanced works on most cameras' RAWs (Bayer sensors); on others it runs as Standard at its "
        "Strength."));
    // Any stored number above 0 counts as Enhanced, and a missing or unreadable one as Standard,
    // so the choice below is given one of its two item values whatever the settings hold.
    const bool enhanced = appSettings()->value(QStringLiteral("denoiseMode"), 0).toInt() > 0;
    mode->setValue(enhanced ? 1 : 0);
    layout->addWidget(mode);

    amount = new ParamSlider(QStringLiteral("Amount"), 1, 100, 100, 0, QString());
    // The lower end is 1 here, not 0 as in settingSlider, so a stored 0 comes back as 1. The value
    // is set before the connection, so loading it saves nothing.
    amount->setValue(storedValue("denoiseAmount", 100, 1, 100));
    amount->setTip(QStringLiteral("How much of the noise is taken out: 100 is all the network finds, less "
                                  "leaves some of the picture's texture."));
    connect(amount, &ParamSlider::valueChanged, this,
            [](double v) { appSettings()->setValue(QStringLiteral("denoiseAmount"), v); });
    // Amount and the Enhanced group take turns. Both are made whatever the mode and just hidden,
    // so switching back and forth keeps the values of each.
    amount->setVisible(!enhanced);
    layout->addWidget(amount);
    buildEnhanced(layout, enhanced);
    // The mode is stored and the two groups swapped on the spot, without a refresh. The tests for
    // 0 and 1 match the values given to the items above; a third mode would need its own case
    // here.
    connect(mode, &Choice::chosen, this, [this](const QVariant &value) {
        const int v = value.toInt();
        appSettings()->setValue(QStringLiteral("denoiseMode"), v);
        amount->setVisible(v == 0);
        enhancedGroup->setVisible(v == 1);
    });
    buildDenoise(layout);
    buildSuperScale(layout);
    progress = noteLabel(QString());
    progress->setObjectName(QStringLiteral("jobProgress"));
    layout->addWidget(progress);
    // A refresh covers what changes with the document, such as whether the buttons can be used;
    // the timer below covers the percentage, which moves on between refreshes.
    refreshers.push_back([this] { showJob(); });
    // A child of the section, so it goes when the section goes.
    auto *timer = new QTimer(ai);
    timer->setInterval(400);
    // The timer keeps ticking every 400 ms but does nothing while no job runs. Once a job has
    // ended it no longer calls showJob, so the progress line is cleared by the next refresh.
    connect(timer, &QTimer::timeout, this, [this] {
        if (document.jobRunningNow())
            showJob();
    });
    timer->start();
}

// Enhanced mode's settings, kept by the program rather than the picture.
void NoisePanel::buildEnhanced(QVBoxLayout *layout, bool enhanced)
{
    auto *group = new QWidget;
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    // Takes over the outer spacing, and with the zero margins above the rows line up as if they
    // sat directly in the section.
    groupLayout->setSpacing(layout->spacing());
    const QColor grey(128, 128, 128);
    struct Row {
        const char *name;
        const char *key;
        // Serves twice: as the slider's default and as the value used while nothing is stored
        // under the key.
        double defaultValue;
        QColor right;
        const char *tip;
    };
    // The array is gone when this function returns, but the sliders keep the key pointers. That
    // works because the keys are string literals, which last as long as the program; keys put
    // together at run time would be left dangling.
    const Row rows[] = {
        {"Strength", "denoiseStrength", 50, QColor(14, 165, 233),
         "How hard the noise is taken out. 40 is the network's result (Standard at 100); above it the "
         "network "
         "is shown the noise larger than it is and what it leaves is cleaned again, to about two and a half "
         "times as strong at 100. Below 40 some of the sensor's noise is let back."},
        {"Detail", "denoiseDetail", 60, QColor(245, 158, 11),
         "Fine detail and texture the network smoothed, given back from each photosite's measurement where "
         "it "
         "stands clearly above the noise there. More brings back finer texture; too much starts to bring "
         "back "
         "noise."},
        {"Sharpness", "denoiseSharpness", 40, QColor(229, 231, 235),
         "Sharpens edges and fine detail, but only where they stand above the noise, so smooth skies, skin "
         "and "
         "dark areas are not sharpened, and held within the pixels round them so no edge gets a halo."},
        {"Color noise", "denoiseColor", 25, QColor(217, 70, 239),
         "Smooths the color blotches that can be left in shadows and flat areas, over a wider area as it "
         "goes "
         "up, without letting color cross the picture's edges. 0 keeps the network's color as it is."},
        {"Grain", "denoiseGrain", 0, QColor(168, 162, 158),
         "Lets back some of the removed noise, in brightness only (never colored speckle), for a natural, "
         "less "
         "plastic look. Up to half of it at 100."},
        {"Shadow cleanup", "denoiseShadows", 0, QColor(51, 65, 85),
         "Cleans the deep shadows harder than the rest of the picture, where noise shows most in an "
         "underexposed or high ISO shot. The midtones and highlights are left as Strength has them."},
    };
    // The array's order is the order on screen. Grey is the left end of each track and the row's
    // own color the right end.
    for (const Row &row : rows)
        settingSlider(groupLayout, QString::fromUtf8(row.name), row.key, row.defaultValue,
                      QString::fromUtf8(row.tip), grey, row.right);
    auto *twoPass = new ToggleRow(QStringLiteral("Extra pass (slower)"));
    twoPass->setToolTip(QStringLiteral("Runs the network a second time on the picture mirrored and averages "
                                       "the two: a little cleaner and smoother in fine textures, and takes "
                                       "about twice as long."));
    // Set before connecting, so showing the stored choice does not write it again.
    twoPass->setChecked(appSettings()->value(QStringLiteral("denoiseTwoPass"), false).toBool());
    connect(twoPass, &ToggleRow::toggled, this,
            [](bool on) { appSettings()->setValue(QStringLiteral("denoiseTwoPass"), on); });
    groupLayout->addWidget(twoPass);
    group->setVisible(enhanced);
    layout->addWidget(group);
    // The mode handler in buildAiRemoval shows and hides the group through this pointer.
    enhancedGroup = group;
}

void NoisePanel::buildDenoise(QVBoxLayout *layout)
{
    denoise = new QPushButton(QStringLiteral("Make Denoised DNG"));
    denoise->setToolTip(QStringLiteral(
        "Takes out the RAW's noise where it starts, on the sensor's data, before it is demosaiced: an open "
        "AI "
        "network (rawdenoise-nind), trained on real raw noise, denoises and demosaics in one pass on the "
        "graphics card, as the best AI denoisers work. It writes the result as NAME-NR.dng beside the RAW: a "
        "linear DNG in the camera's color, so every white balance and film still works on it, and any raw "
        "developer opens it. It carries the RAW's stars, label, keywords and the rest of its metadata, takes "
        "this picture's edits and opens in their place; the RAW is left as it is. It takes a few seconds; "
        "its "
        "model (58 MB) is downloaded the first time."));
    // The model comes first: if ensureModel returns false, no job is started. The slider holds a
    // double, so it is rounded rather than cut off: 72.6 is passed as 73, where a plain cast would
    // give 72.
    connect(denoise, &QPushButton::clicked, this, [this] {
        if (aitools::ensureModel(QStringLiteral("denoise"), &inspector, true))
            document.removeNoise(int(std::lround(amount->value())));
    });
    layout->addWidget(denoise);
}

// Adds the heading, the choice of kind and the button below the denoise button, in the same
// section. The choice is not kept in a member; the button's handler captures it.
void NoisePanel::buildSuperScale(QVBoxLayout *layout)
{
    layout->addSpacing(6);
    QLabel *heading = noteLabel(QStringLiteral("Super Scale"));
    QFont headingFont = theme::smallFont();
    headingFont.setWeight(QFont::Medium);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    auto *kind = new Choice(QStringLiteral("Kind"));
    kind->addItem(QStringLiteral("Faithful"), 1);
    kind->addItem(QStringLiteral("Cleaned up"), 2);
    kind->setToolTip(QStringLiteral(
        "Faithful (RealPLKSR) sharpens what is there and makes nothing up: for a clean picture. Cleaned up "
        "(BSRGAN) also takes out noise, blur and JPEG's blocks, and draws crisper edges and smoother "
        "surfaces "
        "than were there: for a small, soft or noisy file, a scan or a print."));
    // Narrows whatever is stored to one of the two item values: below 2, including unreadable
    // text, selects Faithful, and 2 or more selects Cleaned up.
    kind->setValue(appSettings()->value(QStringLiteral("superScaleKind"), 1).toInt() < 2 ? 1 : 2);
    connect(kind, &Choice::chosen, this, [](const QVariant &value) {
        appSettings()->setValue(QStringLiteral("superScaleKind"), value.toInt());
    });
    layout->addWidget(kind);
    scale = new QPushButton(QStringLiteral("Make Super Scale DNG (2×)"));
    scale->setToolTip(QStringLiteral(
        "Doubles the picture's width and height with a neural network trained on photographs, on the "
        "graphics "
        "card, and writes it beside the original: a RAW's as NAME-2x.dng, a linear DNG in the camera's "
        "color, "
        "so every white balance and film still works on it; a JPEG's or a TIFF's as NAME-2x.tif, 16-bit. Its "
        "grain and halation are drawn at the new size. It carries the original's stars, label, keywords and "
        "edits and opens in its place; the original is left as it is. To clean a noisy RAW too, make its "
        "denoised DNG first and Super Scale that. Its model (55 or 124 MB) is downloaded the first time."));
    // Reads the choice on screen at the moment of the click. For whole numbers k > 1 and k < 2 are
    // exact opposites, so the model fetched fits the kind started: 1 goes with "upscale", 2 with
    // "upscale-clean". As with denoising, nothing starts unless ensureModel returns true.
    connect(scale, &QPushButton::clicked, this, [this, kind] {
        const int k = kind->value().toInt();
        const QString model = k > 1 ? QStringLiteral("upscale-clean") : QStringLiteral("upscale");
        if (aitools::ensureModel(model, &inspector, true))
            document.superScale(k < 2 ? 1 : 2);
    });
    layout->addWidget(scale);
}

// Brings both buttons and the progress line in step with the document. It is called by each
// refresh and, during a job, by the timer, so it reads the state afresh and keeps none of its own.
void NoisePanel::showJob()
{
    // The two buttons depend on different questions to the document, so one can be enabled while
    // the other is not.
    denoise->setEnabled(document.canRemoveNoise());
    scale->setEnabled(document.readyForDerivedFile());
    // Progress is a fraction and is rounded down, so 0.996 shows as 99% and 100% appears only when
    // it reaches 1. With no job the text is empty.
    const QString text = document.jobRunningNow() ? QStringLiteral("%1… %2%")
                                                        .arg(document.jobName())
                                                        .arg(int(std::floor(document.jobProgress() * 100)))
                                                  : QString();
    progress->setText(text);
    // An empty line is hidden, so it takes up no room in the section.
    progress->setVisible(!text.isEmpty());
}

// Made on the heap because the panel's connections and refresher capture it and go on using it
// long after build() has returned.
void Inspector::buildNoise()
{
    (new NoisePanel(*this))->build();
}
