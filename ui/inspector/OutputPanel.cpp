// "Output": the picture's output colour space and gamut compression, and
// three settings of the program: the control names, the preview size and
// the full-quality zoom.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "film/FilmPack.h"
#include "platform/GpuClass.h"
#include "ui/Choice.h"
#include "ui/Section.h"
#include "ui/Switch.h"

#include <QVBoxLayout>

namespace {

// The Output section.
class OutputPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// The choices and the zoom switch are made without a current value. Their handlers write changes
// out, and the refresher at the end fills in what is to be shown, so a control added here needs
// both halves.
void OutputPanel::build()
{
    Section *s = addSection(QStringLiteral("Output"), QString(), false);
    QVBoxLayout *body = s->contentLayout();

    auto *space = new Choice(QStringLiteral("Color space"));
    // The name is both the label and the value, so the recipe stores the color space by exactly
    // the name the film data lists.
    for (const QString &name : document.films().outputColorSpaces)
        space->addItem(name, name);
    // This goes through edit() because it belongs to the picture's recipe; the handlers further
    // down call the inspector or the document instead.
    connect(space, &Choice::chosen, this, [this](const QVariant &value) {
        edit([&](Recipe &r) { r.outputColorSpace = value.toString().toStdString(); });
    });
    body->addWidget(space);

    body->addWidget(
        toggle(QStringLiteral("Gamut compression"), &Recipe::gamutCompress,
               QStringLiteral("Pulls colors the film reached that the output space cannot show back "
                              "inside it, moving chroma rather than clipping channels.")));

    // The item values 0 and 1 stand for the false and true given to vocabularyName; the handler
    // and the refresher below both rely on that pairing.
    auto *names = new Choice(QStringLiteral("Control names"));
    names->addItem(vocabularyName(false), 0);
    names->addItem(vocabularyName(true), 1);
    names->setToolTip(
        QStringLiteral("Photographic uses the names photo editors use, where positive always means "
                       "brighter. Darkroom shows the underlying print controls. Either way the "
                       "tooltip names the other."));
    connect(names, &Choice::chosen, this,
            [this](const QVariant &value) { inspector.setVocabulary(value.toInt() == 1); });
    body->addWidget(names);

    auto *preview = new Choice(QStringLiteral("Preview size"));
    // Automatic has the value 0, which is no pixel count and so cannot be mistaken for one of the
    // sizes added below. The size in its label is worked out once, when the panel is built.
    preview->addItem(QStringLiteral("Automatic (%1 px)").arg(defaultPreviewSize()), 0);
    for (int size : Document::previewSizeChoices())
        preview->addItem(QStringLiteral("%1 px").arg(size), size);
    preview->setToolTip(
        QStringLiteral(
            "The preview's long side. Larger is sharper on screen and slower to redraw. Automatic "
            "picks a size for this computer's graphics card (%1) and screen. A file smaller than this "
            "is shown at its own size, never enlarged, and export is always at full size. Kept "
            "between launches.")
            .arg(gpuDescription()));
    // The item's value is passed on as it is, so the document gets 0 for Automatic and the long
    // side in pixels otherwise.
    connect(preview, &Choice::chosen, this,
            [this](const QVariant &value) { document.setPreviewSize(value.toInt(), true); });
    body->addWidget(preview);

    auto *zoom = new ToggleRow(QStringLiteral("Full quality when zoomed"));
    zoom->setToolTip(QStringLiteral("Zoomed in past what the preview holds, the part on screen is printed "
                                    "from the picture at full size, as "
                                    "the export prints it: every pixel and the film's real grain. It follows "
                                    "a moment after you stop moving "
                                    "or editing; the preview shows meanwhile. While it is on the picture is "
                                    "held at full size, which takes "
                                    "memory (Ctrl+Shift+Q)."));
    connect(zoom, &ToggleRow::toggled, this, [this](bool on) { document.setFullQualityZoom(on); });
    body->addWidget(zoom);

    // Reads each value back from where it is kept, so changes made elsewhere show up too. The
    // blockers last to the end of the lambda and keep the three choices silent while they are set;
    // otherwise showing a value could come back as a change. Gamut compression has no line here,
    // as toggle() was given its recipe field.
    refreshers.push_back([this, space, names, preview, zoom] {
        const QSignalBlocker blockSpace(space);
        space->setValue(QString::fromStdString(document.currentLook().recipe.outputColorSpace));
        const QSignalBlocker blockNames(names);
        names->setValue(darkroomVocabulary() ? 1 : 0);
        const QSignalBlocker blockPreview(preview);
        preview->setValue(document.chosenPreviewSize());
        zoom->setChecked(document.fullQualityZoomOn());
    });
}

// On the heap for the same reason as the noise panel: the handlers and the refresher keep using it
// after build() returns.
void Inspector::buildOutput()
{
    (new OutputPanel(*this))->build();
}
