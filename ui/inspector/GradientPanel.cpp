// Build step 16: Graduated Exposure, the picture's gradients and ovals as a
// list of rows. Rows are rebuilt only when the ids or the selection change;
// otherwise each row refreshes its own values, so a slider being dragged is
// never replaced under the pointer.
#include "ui/inspector/GradientRows.h"
#include "ui/inspector/InspectorPanel.h"
#include "ui/inspector/MaskPieces.h"
#include "ui/inspector/RowPieces.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <memory>

// Shows a picture's exposure gradients in the inspector and writes each edit back to the document.
// A control's handler calls the document or goes through editGradient, which hands over a changed
// copy of the recipe; the handlers leave the rows themselves alone. The way back is refresh(),
// which compares ids and selection with a stored signature, rebuilds the rows if they differ, then
// runs one stored function per row to copy the recipe's values into its controls. build() has to
// run before refresh(), since it creates the widgets that refresh() uses.
QString gradientExposureText(double ev)
{
    QString number = QString::number(ev, 'f', 2);
    // A small negative such as -0.004 rounds to "-0.00", so the stray minus is dropped.
    if (number == QLatin1String("-0.00"))
        number = QStringLiteral("0.00");
    // Only the plus has to be added, as a negative number brings its own minus: 1.5 gives "+1.50
    // EV" and -1.5 gives "-1.50 EV".
    return QStringLiteral("%1%2 EV").arg(ev >= 0 ? QStringLiteral("+") : QString(), number);
}

namespace {

// The Graduated Exposure section.
class GradientsPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    // The controls of one gradient's row; the sliders only on the selected row.
    struct RowControls {
        QCheckBox *on = nullptr;
        QLabel *value = nullptr;
        // Null on a row that isn't selected, so test it before use.
        ParamSlider *exposure = nullptr;
        // Like invert, null unless the row is selected and its gradient has shape 1.
        ParamSlider *feather = nullptr;
        QCheckBox *invert = nullptr;
    };
    void editGradient(const std::string &id, const std::function<void(ExposureGradient &)> &change);
    void refresh();
    void addGradientRow(const ExposureGradient &g, bool isSelected);
    void addSelectedControls(ItemRow *row, const ExposureGradient &g, RowControls &controls);

    QLabel *note = nullptr;
    QWidget *buttons = nullptr;
    QLabel *full = nullptr;
    QVBoxLayout *rowsLayout = nullptr;
    // The selected id followed by the ids in order, as they stood at the last rebuild.
    QString signature;
    // One function per row, in row order. They hold plain pointers to the row's controls, so they
    // are cleared whenever the rows are replaced.
    std::vector<std::function<void()>> rowRefreshers;
};

} // namespace

void GradientsPanel::build()
{
    Section *section = addSection(QStringLiteral("Graduated Exposure"),
                                  QStringLiteral("Exposure compensation that fades across the frame, given "
                                                 "to the film when the picture is taken."),
                                  true);
    QVBoxLayout *layout = section->contentLayout();
    note = noteLabel(QStringLiteral(
        "Add a gradient or an oval, then drag its handles on the image: the full compensation is at the "
        "solid "
        "line, none past the dashed one. A gradient's middle handle moves it, as an oval's center does. They "
        "stack, each adding its own exposure where it covers."));
    layout->addWidget(note);
    layout->addWidget(maskViewRow(false));
    // The rows get a container of their own, so a rebuild can empty it without touching the note
    // above or the buttons below.
    auto *rowsBox = new QWidget;
    rowsBox->setObjectName(QStringLiteral("gradientRows"));
    rowsLayout = new QVBoxLayout(rowsBox);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(2);
    layout->addWidget(rowsBox);
    buttons = new QWidget;
    auto *buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 4, 0, 0);
    buttonsLayout->setSpacing(6);
    QPushButton *addLinear = smallButton(QStringLiteral("Add gradient"));
    // The flag picks the kind, false for a gradient and true for an oval. No row is made here: it
    // appears once refresh() sees the new id.
    connect(addLinear, &QPushButton::clicked, this, [this] { document.addGradient(false); });
    QPushButton *addOval = smallButton(QStringLiteral("Add oval"));
    connect(addOval, &QPushButton::clicked, this, [this] { document.addGradient(true); });
    buttonsLayout->addWidget(addLinear);
    buttonsLayout->addWidget(addOval);
    buttonsLayout->addStretch(1);
    layout->addWidget(buttons);
    // At the most a picture keeps, the Add buttons stay in sight, off, with the reason.
    full = noteLabel(QStringLiteral("A picture keeps 8 graduated exposures: delete one to add another."));
    full->setObjectName(QStringLiteral("gradientsFull"));
    layout->addWidget(full);
    // Registered last because refresh() uses the note, buttons, full label and rows layout without
    // null checks.
    refreshers.push_back([this] { refresh(); });
}

// A change to the gradient of this id in the picture's own recipe.
void GradientsPanel::editGradient(const std::string &id,
                                  const std::function<void(ExposureGradient &)> &change)
{
    // A full copy of the recipe, so the other settings go back unchanged. If no gradient has this
    // id any more, the recipe is set again as it was.
    Recipe r = document.currentLook().recipe;
    for (ExposureGradient &g : r.exposureGradients)
        if (g.id == id)
            change(g);
    document.setRecipe(r);
}

void GradientsPanel::refresh()
{
    const Recipe &recipe = document.currentLook().recipe;
    const auto &gradients = recipe.exposureGradients;
    note->setVisible(gradients.empty());
    // The buttons and the full label switch at the same count: with 7 gradients adding is still
    // possible, with 8 the buttons go off and the reason shows. The label's text names the same 8,
    // so change them together.
    buttons->setEnabled(gradients.size() < 8);
    full->setVisible(gradients.size() >= 8);
    const std::string &selected = document.selectedMaskId();
    // With "b" selected among "a" and "b" this becomes "b|a|b", so adding, deleting, reordering or
    // selecting changes it. A changed value such as exposure does not, and reaches the row only
    // through its refresh function.
    QString now = QString::fromStdString(selected);
    for (const ExposureGradient &g : gradients)
        now += QLatin1Char('|') + QString::fromStdString(g.id);
    if (now != signature) {
        signature = now;
        // Cleared before the rows are taken out, so no function is left for a row on its way to
        // deletion.
        rowRefreshers.clear();
        // Deleted later: the row whose click or cross caused this
        // rebuild is still handling that event.
        takeRowsOut(rowsLayout);
        for (const ExposureGradient &g : gradients)
            addGradientRow(g, g.id == selected);
    }
    // Also runs straight after a rebuild, which is how new rows get their first values:
    // addGradientRow creates the controls without setting them.
    for (const auto &f : rowRefreshers)
        f();
}

// One gradient's row; its refresh function goes on the row list's.
void GradientsPanel::addGradientRow(const ExposureGradient &g, bool isSelected)
{
    // Copied because the handlers outlive this call, while g refers into a recipe that the next
    // edit may replace.
    const std::string id = g.id;
    RowControls c;
    auto *row = new ItemRow(isSelected, [this, id] { document.selectMask(id); });
    auto *header = new QHBoxLayout;
    header->setSpacing(5);
    QCheckBox *on = c.on = new QCheckBox;
    connect(on, &QCheckBox::toggled, this, [this, id](bool checked) {
        editGradient(id, [checked](ExposureGradient &x) { x.enabled = checked; });
    });
    header->addWidget(on);
    auto *name = new QLabel(QString::fromStdString(g.name));
    // By default a QLabel guesses the format, and a name that looks like markup would be rendered
    // as rich text.
    name->setTextFormat(Qt::PlainText);
    QFont f = theme::bodyFont();
    f.setWeight(isSelected ? QFont::DemiBold : QFont::Normal);
    name->setFont(f);
    header->addWidget(name);
    header->addStretch(1);
    QLabel *value = c.value = new QLabel;
    value->setObjectName(QStringLiteral("gradientExposure"));
    value->setFont(theme::monoFont(10));
    QPalette pal = value->palette();
    pal.setColor(QPalette::WindowText, theme::faintTextColor());
    value->setPalette(pal);
    header->addWidget(value);
    QAbstractButton *cross = crossButton(QStringLiteral("Delete this gradient."));
    connect(cross, &QAbstractButton::clicked, this, [this, id] { document.removeGradient(id); });
    header->addWidget(cross);
    row->rowLayout()->addLayout(header);
    // Has to come before the refresh function below, which captures c by value: pointers filled in
    // later would stay null in its copy.
    if (isSelected)
        addSelectedControls(row, g, c);
    rowsLayout->addWidget(row);
    // Adding a widget to a layout under a visible parent doesn't show it at once, so the row is
    // shown here.
    row->show();
    // The controls are children of the row and die with it, so the guarded row pointer vouches for
    // the plain pointers in c.
    rowRefreshers.push_back([this, id, row = QPointer<QWidget>(row), c] {
        if (!row)
            return;
        for (const ExposureGradient &x : document.currentLook().recipe.exposureGradients) {
            if (x.id != id)
                continue;
            {
                // Without the blocker, setChecked would emit toggled and the handler would write
                // to the document in the middle of a refresh.
                const QSignalBlocker block(c.on);
                c.on->setChecked(x.enabled);
            }
            const QString text = gradientExposureText(x.exposureEV);
            // The layout is redone only when the text differs, and at once, so the label has room
            // for a longer value.
            if (c.value->text() != text) {
                c.value->setText(text);
                row->layout()->invalidate();
                row->layout()->activate();
            }
            if (c.exposure)
                c.exposure->setValue(x.exposureEV);
            // A gradient with no stored feather shows 0.5, the same default the slider is created
            // with; keep the two equal.
            if (c.feather)
                c.feather->setValue(x.feather.value_or(0.5));
            if (c.invert) {
                const QSignalBlocker block(c.invert);
                // A missing value reads as unchecked, matching the handler that clears it instead
                // of storing false.
                c.invert->setChecked(x.inverted.value_or(false));
            }
        }
    });
}

// The selected gradient's exposure and, for an oval, its feather and invert.
void GradientsPanel::addSelectedControls(ItemRow *row, const ExposureGradient &g, RowControls &c)
{
    const std::string id = g.id;
    ParamSlider *exposure = c.exposure =
        new ParamSlider(QStringLiteral("Exposure"), -4, 4, 0, 2, QStringLiteral(" EV"));
    exposure->setTip(
        QStringLiteral("Exposure on the covered side, like the Exposure slider: positive gives the film "
                       "more "
                       "light, negative less. Where gradients overlap, their exposures add."));
    connect(exposure, &ParamSlider::valueChanged, this,
            [this, id](double v) { editGradient(id, [v](ExposureGradient &x) { x.exposureEV = v; }); });
    row->rowLayout()->addWidget(exposure);
    // Shape is optional, and a gradient without one gets the exposure slider alone, as does any
    // shape other than 1.
    if (g.shape && *g.shape == 1) {
        ParamSlider *feather = c.feather =
            new ParamSlider(QStringLiteral("Feather"), 0, 1, 0.5, 2, QString());
        feather->setTip(
            QStringLiteral("How gradually the compensation fades: full inside the oval shrunk by this share "
                           "of "
                           "its size (the solid line), none outside the oval (the dashed one). 0 is a hard "
                           "edge."));
        connect(feather, &ParamSlider::valueChanged, this,
                [this, id](double v) { editGradient(id, [v](ExposureGradient &x) { x.feather = v; }); });
        row->rowLayout()->addWidget(feather);
        QCheckBox *invert = c.invert = new QCheckBox(QStringLiteral("Invert"));
        invert->setFont(theme::smallFont());
        invert->setToolTip(QStringLiteral("The compensation outside the oval instead of inside it."));
        // Unchecked, the value is taken away rather than stored as false.
        connect(invert, &QCheckBox::toggled, this, [this, id](bool checked) {
            editGradient(id, [checked](ExposureGradient &x) {
                if (checked)
                    x.inverted = true;
                else
                    x.inverted.reset();
            });
        });
        row->rowLayout()->addWidget(invert);
    }
}

// The panel is created on the heap because its connections and refresh function capture its
// pointer and are used after this call returns.
void Inspector::buildGradients()
{
    (new GradientsPanel(*this))->build();
}
