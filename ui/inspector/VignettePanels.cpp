// "Vignette" darkens or lightens the print's edges about the crop;
// "Smart Vignette" darkens everything round a subject clicked on, as an
// inverted AI object mask with a role of its own that the Document keeps.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/ai/ModelDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The Vignette section.
class VignettePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// Hands slider() a pointer to the Recipe member each control stands for, so this method makes no
// connection or refresher itself, unlike the Smart Vignette below.
void VignettePanel::build()
{
    Section *s = addSection(QStringLiteral("Vignette"),
                            QStringLiteral("The print's edges darkened or lightened, about the crop."), true);
    QVBoxLayout *body = s->contentLayout();
    body->addWidget(slider(
        QStringLiteral("Amount"), -100, 100, 0, 0, QString(), &Recipe::vignette,
        QStringLiteral(
            "Left darkens the edges and corners, right lightens them, about the middle of the crop. On "
            "film it is done as a printer does it under the enlarger: the edges burned in, given more "
            "light, or held back, given less, so the paper answers as it would, its blacks and its "
            "colours its own. In RAW Edit it is the exposure at the edges.")));
    body->addWidget(
        slider(QStringLiteral("Midpoint"), 0, 100, 50, 0, QString(), &Recipe::vignetteMidpoint,
               QStringLiteral("How far in from the corners it reaches: low, well into the picture; "
                              "high, the corners only.")));
    body->addWidget(slider(QStringLiteral("Feather"), 0, 100, 50, 0, QString(), &Recipe::vignetteFeather,
                           QStringLiteral("How soft its edge is: left, a firmer edge; right, a softer, wider "
                                          "fall-off that fades out gently. 50 is as it always was.")));
}

void Inspector::buildVignette()
{
    (new VignettePanel(*this))->build();
}

namespace {

// The Smart Vignette section.
class SmartVignettePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// Control runs two ways here: the widgets' handlers change the document, and the refresher pushed
// at the end reads the document back into the widgets. The conversions in one direction must stay
// the inverse of those in the other, or a slider would jump after being moved.
void SmartVignettePanel::build()
{
    Section *s =
        addSection(QStringLiteral("Smart Vignette"),
                   QStringLiteral("Click your subject: the picture round it darkens softly."), false);
    QVBoxLayout *body = s->contentLayout();

    auto *pick = new QPushButton(QStringLiteral("Pick the Subject"));
    pick->setCursor(Qt::PointingHandCursor);
    pick->setToolTip(QStringLiteral(
        "Starts the Smart Vignette: then click on the subject in the picture (a person, a building, a "
        "flower). "
        "The AI finds its outline, and everything round it darkens with a soft, feathered edge. Click more "
        "places on the subject to add them, or Alt-click a place to leave it out. Its model is downloaded "
        "the "
        "first time."));
    connect(pick, &QPushButton::clicked, this, [this] {
        // When ensureModel() reports false the handler leaves before touching the document, so no
        // Smart Vignette is begun.
        if (!aitools::ensureModel(QStringLiteral("object"), &inspector, true))
            return;
        document.addSmartVignette();
    });
    body->addWidget(pick);
    QLabel *hint =
        noteLabel(QStringLiteral("Click on your subject in the picture. Click again to add more of it; "
                                 "Alt-click to leave a place out."));
    body->addWidget(hint);

    // Every mask with the role, in the picture's own recipe.
    const auto editVignette = [this](const std::function<void(LocalMask &)> &change) {
        // Changes a copy and hands it back whole, so the document gets one setRecipe() however
        // many masks match. With no mask of the role the recipe goes back as it was.
        Recipe copy = document.currentLook().recipe;
        for (LocalMask &m : copy.masks)
            if (m.role == "vignette")
                change(m);
        document.setRecipe(copy);
    };
    auto *intensity = new ParamSlider(QStringLiteral("Intensity"), -100, 100, 40, 0, QString());
    intensity->setTip(
        QStringLiteral("How much the picture round the subject darkens; left of 0 brightens it instead."));
    // The slider's 100 stands for 2 stops, so 40 stores 0.8 and -100 stores -2. editVignette is
    // captured by value because it is a local of build(), which has long returned when the slider
    // moves.
    connect(intensity, &ParamSlider::valueChanged, this,
            [editVignette](double v) { editVignette([v](LocalMask &m) { m.stops = v / 100 * 2; }); });
    auto *feather = new ParamSlider(QStringLiteral("Feather"), 0, 100, 40, 0, QString());
    feather->setTip(
        QStringLiteral("How soft the vignette's edge round the subject is: left hugs the outline, "
                       "right fades out far and wide."));
    // The full slider is a feather of 0.3: 40 stores 0.12.
    connect(feather, &ParamSlider::valueChanged, this,
            [editVignette](double v) { editVignette([v](LocalMask &m) { m.feather = v / 100 * 0.3; }); });

    auto *brushRow = new QWidget;
    auto *brushLayout = new QHBoxLayout(brushRow);
    brushLayout->setContentsMargins(0, 2, 0, 0);
    auto *less = new QPushButton(QStringLiteral("Brush: Less"));
    less->setToolTip(
        QStringLiteral("Paint on the picture to take the vignette away there, such as on a second "
                       "subject."));
    auto *more = new QPushButton(QStringLiteral("Brush: More"));
    more->setToolTip(
        QStringLiteral("Paint on the picture to put the vignette there, such as on part of the subject."));
    for (QPushButton *b : {less, more}) {
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        brushLayout->addWidget(b);
        // The mask is inverted, which turns the brush round: plain painting (Less) adds to the
        // spared subject, and erasing (More) gives the place back to the vignette.
        const bool erase = b == more;
        // Listens to clicked, which setChecked() doesn't send, so the refresher can set the
        // buttons without starting the brush. The erase flag is set before the editing is
        // switched, so the brush starts in the right mode. Pressing a checked button again passes
        // false and ends the editing.
        connect(b, &QPushButton::clicked, this, [this, erase](bool on) {
            document.setBrushErase(erase);
            document.setSmartVignetteEditing(on);
        });
    }
    auto *size = new ParamSlider(QStringLiteral("Brush size"), 1, 100, 10, 0, QString());
    size->setTip(QStringLiteral("The brush's size, as a share of the picture's short side."));
    // Same scale as the feather: 10 gives a brush of 0.03 and 100 one of 0.3.
    connect(size, &ParamSlider::valueChanged, this,
            [this](double v) { document.setBrushSize(v / 100 * 0.3); });
    auto *remove = new LinkButton(QStringLiteral("Remove Smart Vignette"));
    connect(remove, &QPushButton::clicked, this, [this] { document.removeSmartVignette(); });
    for (QWidget *w : {static_cast<QWidget *>(intensity), static_cast<QWidget *>(feather), brushRow,
                       static_cast<QWidget *>(size), static_cast<QWidget *>(remove)})
        body->addWidget(w);

    // Captures the widgets as plain pointers, so they must live for as long as this refresher can
    // run.
    refreshers.push_back([this, pick, hint, intensity, feather, brushRow, size, remove, less, more] {
        const LocalMask *vignette = nullptr;
        // The first mask with the role speaks for the controls, though editVignette writes to each
        // one that has it.
        for (const LocalMask &m : document.currentLook().recipe.masks)
            if (m.role == "vignette") {
                vignette = &m;
                break;
            }
        pick->setText(vignette ? QStringLiteral("Pick the Subject Again")
                               : QStringLiteral("Pick the Subject"));
        // The prompt shows only between starting the vignette and the first point on the subject.
        hint->setVisible(vignette && vignette->points.empty());
        for (QWidget *w : {static_cast<QWidget *>(intensity), static_cast<QWidget *>(feather), brushRow,
                           static_cast<QWidget *>(size), static_cast<QWidget *>(remove)})
            w->setVisible(vignette != nullptr);
        // Without a mask the controls are hidden already, and the lines below would read through a
        // null pointer.
        if (!vignette)
            return;
        // Undoes the handlers' scales: 0.8 stops times 0.5 times 100 is 40 again, and a feather of
        // 0.12 over 0.3 is 40. Change a scale here and in its handler together.
        intensity->setValue(vignette->stops * 0.5 * 100);
        feather->setValue(vignette->feather / 0.3 * 100);
        size->setValue(document.brushSizeNow() / 0.3 * 100);
        const bool brushing = document.smartVignetteEditingOn();
        // Keep the two setChecked() calls silent until the lambda ends. The buttons are in no
        // exclusive group, so it is these calls that leave at most one of them down, and neither
        // when the brush is off.
        const QSignalBlocker blockLess(less);
        const QSignalBlocker blockMore(more);
        less->setChecked(brushing && !document.brushEraseOn());
        more->setChecked(brushing && document.brushEraseOn());
    });
}

// The panel is made on the heap because its handlers and refresher capture this and run after the
// function has returned; a local panel would leave them pointing at nothing.
void Inspector::buildSmartVignette()
{
    (new SmartVignettePanel(*this))->build();
}
