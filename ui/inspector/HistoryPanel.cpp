// "History": every step of the picture's undo history, newest at the top,
// the undone steps above the current one; a click walks the history there.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QListWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Marks a step as an applied preset. The rows recognise it at the start of a label and cut it off
// before showing the name.
const QString presetPrefix = QStringLiteral("Preset: ");

// Labels come from edits files: a tooltip shows them as written, never as markup.
QString literalTip(const QString &text)
{
    // For a label such as "<b>x</b>" the tags are escaped and the result wrapped in a qt element,
    // so the tip is read as rich text that spells out those characters. Other text passes through
    // unchanged.
    return Qt::mightBeRichText(text) ? QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped()) : text;
}

// Adds one step's row at the top, so the caller must go from the oldest step to the newest. The
// position stored in the row is how many steps are done once that row is the current one, which is
// the number a click walks to.
void addHistoryRow(QListWidget *list, const QString &label, int position, bool redo, int current)
{
    const bool preset = label.startsWith(presetPrefix);
    // Cut from any label, but used just when the prefix was found.
    const QString name = label.mid(presetPrefix.size());
    auto *item = new QListWidgetItem(preset ? QStringLiteral("●  ") + name : label);
    item->setData(Qt::UserRole, position);
    item->setToolTip(literalTip(preset ? QStringLiteral("Preset applied: ") + name : label));
    QFont f = theme::smallFont();
    if (position == current) {
        f.setWeight(QFont::DemiBold);
        item->setBackground(QColor(58, 58, 58));
    }
    f.setItalic(redo);
    item->setFont(f);
    // Being undone wins over being a preset: an undone preset step is faint, not purple.
    item->setForeground(redo ? theme::faintTextColor() : preset ? QColor(185, 116, 255) : theme::textColor());
    list->insertItem(0, item);
}

} // namespace

namespace {

// The History section.
class HistoryPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

void HistoryPanel::build()
{
    Section *s =
        addSection(QStringLiteral("History"),
                   QStringLiteral("Every edit to this picture, newest first. Click one to go back to it; "
                                  "presets are in purple."),
                   true);
    QVBoxLayout *body = s->contentLayout();
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("historyList"));
    list->setFont(theme::smallFont());
    list->setFocusPolicy(Qt::NoFocus);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setMinimumHeight(120);
    list->setMaximumHeight(280);
    list->setCursor(Qt::PointingHandCursor);
    list->setStyleSheet(
        QStringLiteral("QListWidget { background: #1e1e1e; border: 1px solid #333; border-radius: "
                       "4px; padding: 2px; }QListWidget::item { padding: 3px 6px; border-radius: "
                       "3px; }QListWidget::item:hover { background: #333; }"));
    body->addWidget(list);
    auto *note =
        new QLabel(QStringLiteral("Saved with the picture's edits, so it is still here next time; up to "
                                  "200 steps."));
    note->setFont(theme::smallFont());
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(theme::faintTextColor().name()));
    body->addWidget(note);

    // The walk rebuilds the list, so it runs after the click's own signal,
    // never under it.
    connect(list, &QListWidget::itemClicked, this, [this, list](QListWidgetItem *item) {
        // Read now, because the walk clears the list and deletes this item. Passing the list as
        // the timer's context drops the call if the list is destroyed first.
        const int target = item->data(Qt::UserRole).toInt();
        QTimer::singleShot(0, list, [this, target] {
            auto &history = document.editHistory();
            // The sizes are read again on each pass, since every step moves between the two lists.
            // With five steps done and two undone, clicking position 3 undoes two, position 7
            // redoes two, and position 0, "Opened", undoes all five. The test for an empty list
            // ends the walk if the stored position can no longer be reached.
            while (int(history.undoList().size()) > target && !history.undoList().empty())
                history.undo();
            while (int(history.undoList().size()) < target && !history.redoList().empty())
                history.redo();
        });
    });

    auto shown = std::make_shared<QStringList>();
    // Compares the labels with those last shown and rebuilds only on a difference. The "|"
    // separates done from undone: steps A and B give "A, B, |", and after one undo "A, |, B", so
    // the move is noticed though the labels are the same. Even an empty history yields "|", which
    // differs from the initial empty list, so the first run always adds the "Opened" row.
    refreshers.push_back([this, list, shown] {
        const auto &undo = document.editHistory().undoList();
        const auto &redo = document.editHistory().redoList();
        QStringList key;
        for (const auto &step : undo)
            key << QString::fromStdString(step.label);
        key << QStringLiteral("|");
        for (auto step = redo.rbegin(); step != redo.rend(); ++step)
            key << QString::fromStdString(step->label);
        if (key == *shown)
            return;
        *shown = key;
        list->clear();
        const int current = int(undo.size());
        addHistoryRow(list, QStringLiteral("Opened"), 0, false, current);
        int position = 0;
        for (const auto &step : undo)
            addHistoryRow(list, QString::fromStdString(step.label), ++position, false, current);
        // The redo list is walked from its back, where the step to be redone next stands, and the
        // positions carry on from the undo steps. With A and B done and the redo list holding D,
        // C, the rows from the bottom are Opened 0, A 1, B 2, C 3 and D 4, with B highlighted.
        for (auto step = redo.rbegin(); step != redo.rend(); ++step)
            addHistoryRow(list, QString::fromStdString(step->label), ++position, true, current);
    });
    refreshLastAfterHistorySteps();
}

void Inspector::buildHistory()
{
    (new HistoryPanel(*this))->build();
}
