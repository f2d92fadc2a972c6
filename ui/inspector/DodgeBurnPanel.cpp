// "Dodge & Burn": adds masks (drawn shapes and AI masks), lists the picture's
// masks (highlight layers have their own editor) and puts the selected
// mask's row, with all its controls, into the selected-mask box at the top
// of the panel. Every mask control goes through the mask edit step, so it
// acts alike whether or not the panels are scoped to a mask.
#include "ui/inspector/InspectorPanel.h"
#include "ui/inspector/MaskPieces.h"
#include "ui/inspector/RowPieces.h"

#include "document/Document.h"
#include "recipe/ControlSpecs.h"
#include "ui/CurvesEditor.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"
#include "ui/ai/ModelDialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace {

// A default look with the mask's edges, which take no part in the comparison.
bool lookMoved(const LocalMask &m)
{
    // Taking over the mask's own edges cancels them out of the comparison. A mask whose only
    // change is an edge halo therefore counts as unmoved, while a changed clarity or curve counts
    // as moved.
    MaskLook plain;
    plain.edges = m.look.edges;
    return !(m.look == plain);
}

} // namespace

namespace {

// The Dodge & Burn section: the picture's masks, the selected one's row in the mask box at the top.
class DodgeBurnPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// Makes the fixed widgets once and leaves whatever depends on the picture to refreshers, which run
// at each full refresh. The mask rows come from the last of these, so none exist until the first
// refresh.
void DodgeBurnPanel::build()
{
    Section *s =
        addSection(QStringLiteral("Dodge & Burn"),
                   QStringLiteral("Masks change print exposure, so they roll into paper black the way a "
                                  "real burn does."),
                   true);
    QVBoxLayout *content = s->contentLayout();
    QLabel *hint =
        noteLabel(QStringLiteral("Add a mask, then drag on the image to place its points, or add a "
                                 "brush and paint where it should act."));
    content->addWidget(hint);
    content->addWidget(maskViewRow(true));
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("dodgeBurnList"));
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    content->addWidget(list);

    QHBoxLayout *shapes = nullptr;
    content->addWidget(buttonRow(shapes));
    // The position in this array is the shape number handed to addMask, so Polygon is 0 and Brush
    // is 3. Reordering the names alone would make the buttons add other shapes than they say.
    const char *shapeNames[] = {"Polygon", "Oval", "Gradient", "Brush"};
    for (int shape = 0; shape < 4; ++shape) {
        QPushButton *b = smallButton(QString::fromLatin1(shapeNames[shape]));
        connect(b, &QPushButton::clicked, this, [this, shape] { document.addMask(shape, false, false); });
        shapes->addWidget(b);
    }
    shapes->addStretch(1);

    content->addWidget(aiMaskRow(document, &inspector, false));

    QLabel *objectHint =
        noteLabel(QStringLiteral("Click the object to select it, Alt-click what to leave out; "
                                 "drag a point to move it. The red shows where the mask acts."));
    content->addWidget(objectHint);
    // Whether an object mask is selected can change at any time, so the hint's visibility is asked
    // anew at each refresh instead of being settled here.
    refreshers.push_back(
        [this, objectHint] { objectHint->setVisible(document.selectedObjectMask() != nullptr); });

    // Rows by mask id, so that selecting another mask makes only the rows of
    // the old and the new selection again; other changes to the list make
    // every row again.
    struct Row {
        // Points at a row that its parent widget owns. The refreshers beside it hold bare pointers
        // to that row's controls, so the two must be replaced together.
        QWidget *widget = nullptr;
        std::vector<Inspector::Refresher> refreshers;
    };
    // What the rows showed when they were last made. The refresher compares the present state with
    // it to choose between remaking every row, remaking two, or only updating values.
    struct Rows {
        QString list;
        std::string selected;
        std::map<std::string, Row> byId;
    };
    // The state has to outlive build() and stay the same from one refresh to the next, so the
    // refresher shares ownership of it.
    auto rows = std::make_shared<Rows>();
    refreshers.push_back([this, hint, list, listLayout, rows] {
        const Recipe &r = document.currentLook().recipe;
        const std::string selected = document.selectedMaskId();
        bool anyMask = false;
        // The key is the vocabulary's name followed by each listed mask's id, as in "name|a|b".
        // Adding, removing or reordering masks changes it, and so does switching vocabulary, which
        // the rows need because their slider names are fixed when they are made.
        QString now = vocabularyName(darkroomVocabulary());
        for (const LocalMask &m : r.masks)
            if (!m.isHighlightLayer()) {
                anyMask = true;
                now += QLatin1Char('|') + QString::fromStdString(m.id);
            }
        hint->setVisible(!anyMask);
        // Makes a mask's row and records it under its id. The old refreshers are cleared first
        // because they point at controls of the row being replaced; running one after that row is
        // deleted would touch freed memory.
        const auto makeRow = [this, rows](const LocalMask &m, bool isSelected) {
            Row &row = rows->byId[m.id];
            row.refreshers.clear();
            row.widget = dodgeBurnRow(m, isSelected, row.refreshers);
            return row.widget;
        };
        // The selected row sits in the selected-mask box; the others in the
        // list, in the Recipe's order.
        const auto place = [this, &r, &selected, listLayout](const LocalMask &m, QWidget *row) {
            // Without a mask box the selected row stays in the list like the others, which is why
            // the same test returns in the count below.
            if (m.id == selected && maskHeaderLayout()) {
                maskHeaderLayout()->addWidget(row);
                return;
            }
            // Counts the rows that stand before this one in the list, leaving out those that are
            // not there. With masks A, a highlight layer, B (selected) and C, only A counts for C,
            // so C goes in at 1.
            int at = 0;
            for (const LocalMask &before : r.masks) {
                if (before.id == m.id)
                    break;
                if (!before.isHighlightLayer() && !(before.id == selected && maskHeaderLayout()))
                    ++at;
            }
            listLayout->insertWidget(at, row);
        };
        bool changed = false;
        // The list itself changed, so everything is made again. The records go first, so that no
        // refresher of a removed row is left to run.
        if (now != rows->list) {
            rows->list = now;
            rows->byId.clear();
            takeRowsOut(listLayout);
            if (maskHeaderLayout())
                takeRowsOut(maskHeaderLayout(), 1);
            for (const LocalMask &m : r.masks)
                if (!m.isHighlightLayer()) {
                    QWidget *row = makeRow(m, m.id == selected);
                    place(m, row);
                    // Shown only after place() has given the row a parent, since show() on a
                    // widget without one would open it as a window of its own.
                    row->show();
                }
            changed = true;
        } else if (selected != rows->selected) {
            // Only the selection moved. With masks a, b and c, going from a to c remakes a without
            // its controls and c with them, while b keeps its widget. If nothing is selected now,
            // only the former row is remade. Going in the recipe's order also keeps place() right:
            // a new selection still waiting in the list stands after the old one and does not
            // shift its index.
            for (const LocalMask &m : r.masks) {
                if (m.isHighlightLayer() || (m.id != selected && m.id != rows->selected))
                    continue;
                // The row may be the one whose click moved the selection, and so may still be
                // handling that event. It is taken out of its layout and hidden at once, but
                // deleted only when control is back in the event loop.
                if (QWidget *old = rows->byId[m.id].widget) {
                    // The old row can sit in the mask box or in the list, so the layout is found
                    // through its parent.
                    old->parentWidget()->layout()->removeWidget(old);
                    old->hide();
                    old->deleteLater();
                }
                QWidget *row = makeRow(m, m.id == selected);
                place(m, row);
                row->show();
            }
            changed = true;
        }
        if (changed) {
            // Written only now, because the loop above needs the former selection to find the row
            // that loses its controls.
            rows->selected = selected;
            list->setProperty("signature", QString::fromStdString(selected) + QLatin1Char('#') + now);
            if (maskHeader()) {
                // The box shows only for a selected mask that has a row here. With nothing
                // selected, or a highlight layer selected, it is hidden.
                bool placed = false;
                for (const LocalMask &m : r.masks)
                    placed = placed || (m.id == selected && !m.isHighlightLayer());
                // isHidden() tells whether the box itself was hidden, not whether a parent is off
                // screen. The panel scrolls up only when the box newly appears, so moving between
                // masks keeps the scroll position. The zero timer puts the scroll off until the
                // event loop runs again, after this refresh is done.
                const bool wasHidden = maskHeader()->isHidden();
                maskHeader()->setVisible(placed);
                if (placed && wasHidden)
                    QTimer::singleShot(0, this, [this] { inspector.verticalScrollBar()->setValue(0); });
            }
        }
        // Runs at every call, even when no row was remade, as this is what brings the values in
        // step. Rows keep their refreshers to themselves because they come and go, and a refresher
        // in the panel's list would outlast its row.
        for (const auto &[id, row] : rows->byId)
            for (const Inspector::Refresher &f : row.refreshers)
                f();
    });
}

// The panel is made on the heap because its connections and refreshers go on using it after
// build() returns.
void Inspector::buildMasks()
{
    (new DodgeBurnPanel(*this))->build();
}

// Makes one mask's row: the switch, the name and the delete cross, and for the selected mask all
// its controls below. Refreshers are added to the caller's list, which must be dropped together
// with the row.
QWidget *Inspector::dodgeBurnRow(const LocalMask &mask, bool selected, std::vector<Refresher> &rowRefreshers)
{
    // The callbacks keep the id and not the mask, because each edit sets a new recipe and a
    // reference into the old one could dangle.
    const std::string id = mask.id;
    auto *row = new ItemRow(selected, [this, id] { document.selectMask(id); });
    row->setProperty("maskId", QString::fromStdString(id));
    auto *line = new QHBoxLayout;
    line->setSpacing(5);
    auto *eye = eyeToggle(QStringLiteral("This mask on or off."));
    connect(eye, &QToolButton::toggled, this,
            [this, id](bool on) { editMask(id, [on](LocalMask &m) { m.enabled = on; }); });
    auto *name = new QLabel(QString::fromStdString(mask.name));
    // Keeps a name that contains markup from being rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("maskRowName"));
    QFont f = theme::bodyFont();
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    name->setFont(f);
    auto *cross = crossButton(QStringLiteral("Delete this mask."));
    connect(cross, &QAbstractButton::clicked, this, [this, id] { document.removeMask(id); });
    line->addWidget(eye);
    line->addWidget(name);
    line->addStretch(1);
    line->addWidget(cross);
    row->rowLayout()->addLayout(line);
    // Looks the mask up by id each time. If it is no longer in the recipe, nothing matches and the
    // switch is left as it is.
    rowRefreshers.push_back([this, id, eye] {
        for (const LocalMask &m : document.currentLook().recipe.masks)
            if (m.id == id) {
                // Without the block, showing a changed value would emit toggled and send it back
                // as a new edit in the middle of a refresh.
                const QSignalBlocker block(eye);
                eye->setChecked(m.enabled);
            }
    });
    if (selected)
        addDodgeBurnControls(row->rowLayout(), mask, rowRefreshers);
    return row;
}

// Fills the selected row. Each control writes through the same mask edit step and gets its value
// back through a refresher, so what is shown follows the recipe and not the last drag.
void Inspector::addDodgeBurnControls(QVBoxLayout *layout, const LocalMask &mask,
                                     std::vector<Refresher> &rowRefreshers)
{
    const std::string id = mask.id;
    const MaskEdit edit = maskEditOf(id);

    if (mask.shape == LocalMask::Brush)
        addBrushLines(
            layout,
            QStringLiteral("Paint on the picture. Hold Alt, or tick Erase, to rub out. [ and ] change the "
                           "brush's size."),
            edit, rowRefreshers);

    const ControlSpec &exposureSpec = controls::localBrightness;
    const ControlSpec &gradeSpec = controls::localContrast;
    // The name is picked from the spec when the slider is made, so a change of vocabulary needs a
    // new row.
    const auto specRowSlider = [this](const ControlSpec &spec) {
        return new ParamSlider(darkroomVocabulary ? spec.darkroomName : spec.photographicName, spec.min,
                               spec.max, 0, spec.decimals, spec.unit);
    };
    ParamSlider *exposure = specRowSlider(exposureSpec);
    // The slider works in shown units while the mask stores its own, so fromShown here and toShown
    // in the refresher must stay a pair.
    connect(exposure, &ParamSlider::valueChanged, this, [edit](double v) {
        edit([&](LocalMask &m) { m.stops = controls::localBrightness.fromShown(v); });
    });
    auto *feather = new ParamSlider(QStringLiteral("Feather"), 0, 0.25, 0.04, 3, QString());
    connect(feather, &ParamSlider::valueChanged, this,
            [edit](double v) { edit([v](LocalMask &m) { m.feather = v; }); });
    ParamSlider *grade = specRowSlider(gradeSpec);
    connect(grade, &ParamSlider::valueChanged, this, [edit](double v) {
        edit([&](LocalMask &m) { m.grade = controls::localContrast.fromShown(v); });
    });
    auto *invert = new QCheckBox(QStringLiteral("Invert"));
    invert->setFont(theme::smallFont());
    connect(invert, &QCheckBox::toggled, this,
            [edit](bool on) { edit([on](LocalMask &m) { m.inverted = on; }); });
    for (QWidget *w : {static_cast<QWidget *>(exposure), static_cast<QWidget *>(feather),
                       static_cast<QWidget *>(grade), static_cast<QWidget *>(invert)})
        layout->addWidget(w);

    // The two tips are made from the current value as well as the vocabulary, so they are set
    // again along with the values.
    rowRefreshers.push_back([this, id, exposure, feather, grade, invert] {
        for (const LocalMask &m : document.currentLook().recipe.masks) {
            if (m.id != id)
                continue;
            exposure->setValue(controls::localBrightness.toShown(m.stops));
            exposure->setTip(controls::localBrightness.tooltip(darkroomVocabulary, m.stops));
            feather->setValue(m.feather);
            grade->setValue(controls::localContrast.toShown(m.grade));
            grade->setTip(controls::localContrast.tooltip(darkroomVocabulary, m.grade));
            const QSignalBlocker block(invert);
            invert->setChecked(m.inverted);
        }
    });

    auto [refine, refreshRefine] = refineEditor(id, edit);
    layout->addWidget(refine);
    rowRefreshers.push_back(refreshRefine);
    auto [range, refreshRange] = rangeEditor(id, edit);
    layout->addWidget(range);
    rowRefreshers.push_back(refreshRange);

    auto *curvesBox = new Disclosure(QStringLiteral("Curves"));
    auto *curves = new CurvesEditor;
    curves->setHistogram(document.histogramCounts());
    curvesBox->contentLayout->addWidget(curves);
    // An empty optional is stored as it comes. This is the same look.curves that lookOf fills when
    // the panels are scoped to the mask, so both ways edit one value.
    connect(curves, &CurvesEditor::curvesChanged, this,
            [edit](std::optional<PrintCurves> c) { edit([&](LocalMask &m) { m.look.curves = c; }); });
    layout->addWidget(curvesBox);
    rowRefreshers.push_back([this, id, curves] {
        for (const LocalMask &m : document.currentLook().recipe.masks)
            if (m.id == id)
                curves->setCurves(m.look.curves);
    });

    QHBoxLayout *tools = nullptr;
    QWidget *toolsRow = buttonRow(tools);
    tools->setSpacing(8);
    QPushButton *maskTools = smallButton(QStringLiteral("Mask tools…"));
    maskTools->setToolTip(
        QStringLiteral("The Basic panel, Presence, the Color Mixer, Color Grading, Calibration "
                       "and Bloom & Glow for what this mask covers alone: the panels switch to "
                       "the mask's until you press Done."));
    connect(maskTools, &QPushButton::clicked, this, [this, id] { setEditedMask(id); });
    auto *clearTools = new LinkButton(QStringLiteral("Clear its tools"));
    // Replaces the whole look, curves included. Exposure, feather, grade, inversion and strokes
    // lie outside the look and stay.
    connect(clearTools, &QPushButton::clicked, this, [edit] {
        // A default look has halo 0, colour 0 and width 50 as its edges.
        edit([](LocalMask &m) { m.look = MaskLook{}; });
    });
    tools->addWidget(maskTools);
    tools->addWidget(clearTools);
    tools->addStretch(1);
    layout->addWidget(toolsRow);
    rowRefreshers.push_back([this, id, clearTools] {
        for (const LocalMask &m : document.currentLook().recipe.masks)
            if (m.id == id)
                clearTools->setVisible(lookMoved(m));
    });
}

// Size, flow, density and erase are settings of the document's brush, not of a mask, so they go
// straight to the document. Only clearing the strokes goes through the mask edit.
void Inspector::addBrushLines(QVBoxLayout *layout, const QString &note, const MaskEdit &edit,
                              std::vector<Refresher> &rowRefreshers)
{
    layout->addWidget(noteLabel(note));
    auto *size = new ParamSlider(QStringLiteral("Brush size"), 0.3, 40, 5, 1, QStringLiteral(" %"));
    size->setTip(QStringLiteral("The brush's radius, as a share of the picture's short side."));
    // The sliders show percent and the document holds fractions, so 5 % is stored as 0.05.
    connect(size, &ParamSlider::valueChanged, this, [this](double v) { document.setBrushSize(v / 100); });
    auto *flow = new ParamSlider(QStringLiteral("Flow"), 1, 100, 100, 0, QStringLiteral(" %"));
    flow->setTip(
        QStringLiteral("How much one stroke lays on. Under 100, strokes build up as you paint over them "
                       "again, as an airbrush does. For the strokes painted next."));
    // Set before the signal is connected, so filling in the present flow cannot write it back to
    // the document. Density below is done the same way.
    flow->setValue(document.brushFlowNow() * 100);
    connect(flow, &ParamSlider::valueChanged, this, [this](double v) { document.setBrushFlow(v / 100); });
    auto *density = new ParamSlider(QStringLiteral("Density"), 1, 100, 100, 0, QStringLiteral(" %"));
    density->setTip(
        QStringLiteral("The most the brush builds up to, however often you paint over a place: 50 "
                       "never covers more than half strength. For the strokes painted next."));
    density->setValue(document.brushDensityNow() * 100);
    connect(density, &ParamSlider::valueChanged, this,
            [this](double v) { document.setBrushDensity(v / 100); });
    auto *erase = new QCheckBox(QStringLiteral("Erase"));
    erase->setFont(theme::smallFont());
    connect(erase, &QCheckBox::toggled, this, [this](bool on) { document.setBrushErase(on); });
    auto *clear = new LinkButton(QStringLiteral("Clear the painting"));
    connect(clear, &QPushButton::clicked, this, [edit] { edit([](LocalMask &m) { m.strokes.clear(); }); });
    for (QWidget *w :
         {static_cast<QWidget *>(size), static_cast<QWidget *>(flow), static_cast<QWidget *>(density),
          static_cast<QWidget *>(erase), static_cast<QWidget *>(clear)})
        layout->addWidget(w);
    // The size can also change away from this slider, with the [ and ] keys, so it is read back at
    // each refresh.
    rowRefreshers.push_back([this, size, erase] {
        size->setValue(document.brushSizeNow() * 100);
        const QSignalBlocker block(erase);
        erase->setChecked(document.brushEraseOn());
    });
}
