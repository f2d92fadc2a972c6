// The test script's develop-panel steps: the highlight reconstruction modes
// and what they show, the colour mixer's picker, typing into the search
// pop-up, and the hover sweep over a preset group.

#include "app/AutomationIo.h"
#include "app/AutomationRun.h"
#include "app/ScriptStepGroups.h"
#include "automation/StepArguments.h"
#include "document/Document.h"
#include "platform/TestSwitches.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/inspector/Inspector.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/FilterBuilder.h"
#include "ui/library/SearchPopup.h"
#include "ui/mainwindow/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace automation {

namespace {

// Waits for the shown image to answer the last edit (at most 30 s), then
// prints how long that took, both settles included.
void settleAndMeasure(AutomationState &state, const QString &entry, const QString &savePath)
{
    Document &doc = *state.document;
    QElapsedTimer clock;
    clock.start();
    // Pending events run before the first look at the document, so that work they start is seen by
    // the loop below.
    settleEvents();
    // A missing image counts as not ready, even with no decoding or rendering under way. Running
    // out of time is no error here: the step goes on with whatever the document shows.
    while (clock.elapsed() <= 29999 && !state.ended &&
           (doc.decodingNow() || doc.renderBusy() || doc.image().isNull()))
        waitForEvents(5);
    settleEvents();
    // Without a path nothing is saved. With one, having no image after the wait counts as a failed
    // write, the same as a save that fails, and the state remembers it.
    if (!savePath.isEmpty() && (doc.image().isNull() || !doc.image().save(savePath))) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(savePath));
        state.imageWriteFailed = true;
    }
    char text[1200];
    // An entry too long for the buffer is cut at 1199 characters instead of running past its end.
    std::snprintf(text, sizeof text, "%s: highlights %s, %lld ms\n", qPrintable(entry),
                  doc.currentLook().recipe.rawHighlights.c_str(), (long long)clock.elapsed());
    writeOut(text);
}

// The common end of the steps that edit the recipe. A quick entry gets a fixed 150 ms and prints
// nothing; any other waits for the image and prints the time, with the empty path meaning that no
// picture is saved.
void applyHighlightEdit(AutomationState &state, const QString &entry, const Recipe &recipe)
{
    state.document->setRecipe(recipe);
    if (quickEntry(entry))
        waitEvents(150);
    else
        settleAndMeasure(state, entry, QString());
}

// Screen coordinates let widgets with different parents be compared, which the sorting of the
// preset rows relies on.
QPoint globalTop(const QWidget *widget)
{
    return widget->mapToGlobal(QPoint(0, 0));
}

// Hands the move to the window itself, so Qt finds the widget under the point as it does for a
// real move, while the system's cursor stays where it is. The point is in the window's own
// coordinates. sendEvent returns after delivery and takes no ownership, so the event can live on
// the stack.
void sendWindowMove(QWindow *window, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(at), QPointF(window->mapToGlobal(at)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(window, &move);
}

// The film strip's minimum height is printed beside its real size, so a line shows when the
// strip's contents ask for more room as well as when a dock moves.
QByteArray docksLine(const QDockWidget &film, const QDockWidget &develop)
{
    char text[300];
    std::snprintf(text, sizeof text, "docks: film %d,%d %dx%d min %d | develop %d,%d %dx%d\n", film.x(),
                  film.y(), film.width(), film.height(), film.minimumSizeHint().height(), develop.x(),
                  develop.y(), develop.width(), develop.height());
    return text;
}

} // namespace

// Edits a copy of the current recipe and sets it whole, so the other settings stay as they were.
void highlightsStep(AutomationState &state, const QString &entry, const QString &argument)
{
    Recipe recipe = state.document->currentLook().recipe;
    recipe.rawHighlights = highlightModeFrom(argument).toStdString();
    applyHighlightEdit(state, entry, recipe);
}

// Hue and amount come from one argument and go in as one edit. Whether the entry is quick matters
// twice: for reading the argument and for the wait afterwards.
void filmicFillStep(AutomationState &state, const QString &entry, const QString &argument)
{
    Recipe recipe = state.document->currentLook().recipe;
    const FillEdit fill = fillEditFrom(argument, quickEntry(entry));
    recipe.filmicHighlights.fillHue = fill.hue;
    recipe.filmicHighlights.fillAmount = fill.amount;
    applyHighlightEdit(state, entry, recipe);
}

// Makes no edit of its own; it waits for the edits before it and saves what is then shown.
void saveShownStep(AutomationState &state, const QString &entry, const QString &path)
{
    settleAndMeasure(state, entry, path);
}

void saveFilmicBoxStep(AutomationState &state, const QString &path)
{
    QWidget *box = nullptr;
    // The box is found from the inside, as the grandparent of the "Fill hue" slider. With several
    // such sliders the last one found decides, and a slider without a grandparent leaves the box
    // null.
    for (ParamSlider *slider : state.window->findChildren<ParamSlider *>())
        if (slider->name() == QLatin1String("Fill hue") && slider->parentWidget())
            box = slider->parentWidget()->parentWidget();
    if (!box) {
        writeOut("filmic box: none\n");
        return;
    }
    // A box that could not be written is a failure, not "saved".
    if (!box->grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        state.imageWriteFailed = true;
        writeOut("filmic box: not saved\n");
        return;
    }
    writeOut("filmic box: saved\n");
}

// Opens everything around the mixer's tool, clicks it, then folds the section it sits in and
// reports the picker again. The two reports let a script compare the picker's state before and
// after its panel closes.
void mixerCloseStep(AutomationState &state)
{
    Document &doc = *state.document;
    QAbstractButton *tool = nullptr;
    for (QAbstractButton *button : state.window->findChildren<QAbstractButton *>())
        if (button->property("picker").toString() == QLatin1String("mixer") &&
            button->text().contains(QLatin1String("Lum")))
            tool = button;
    if (!tool) {
        writeOut("mixer: no Luminance tool\n");
        return;
    }
    Section *nearest = nullptr;
    // Each enclosing section and disclosure is opened, since one closed ancestor is enough to hide
    // the tool. The walk goes from the inside out, so the first section met is the innermost, and
    // that is the one closed later.
    for (QWidget *up = tool->parentWidget(); up; up = up->parentWidget()) {
        if (auto *section = qobject_cast<Section *>(up)) {
            section->setExpanded(true);
            if (!nearest)
                nearest = section;
        }
        if (auto *disclosure = qobject_cast<Disclosure *>(up))
            disclosure->setOpen(true);
    }
    settleEvents();
    tool->click();
    QCoreApplication::processEvents();
    char text[200];
    std::snprintf(text, sizeof text, "mixer: tool %d, visible %d\n", doc.pickers().colorMixer,
                  int(tool->isVisible()));
    // A copy is taken because the buffer is used again for the second report. It holds the state
    // read before the section closes, though it is printed after.
    QByteArray lines(text);
    if (nearest)
        nearest->setExpanded(false);
    else
        lines += "mixer: no section\n";
    writeOut(lines);
    settleEvents();
    std::snprintf(text, sizeof text, "mixer: after closing its panel, tool %d, button checked %d\n",
                  doc.pickers().colorMixer, int(tool->isChecked()));
    writeOut(text);
}

// Types into each visible search pop-up that has a line edit, then prints the rules and the number
// of pictures shown. Without a filter builder in the window it prints nothing; without a film
// strip the number is 0.
void popupTypeStep(AutomationState &state, const QString &argument)
{
    const PopupTyping typing = popupTypingFrom(argument);
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *popup = qobject_cast<SearchPopup *>(widget);
        if (!popup || !popup->isVisible())
            continue;
        auto *edit = popup->findChild<QLineEdit *>();
        if (!edit)
            continue;
        edit->setText(typing.text);
        if (typing.pressReturn) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString());
            // Return goes straight to the edit, so the step does not depend on which widget has
            // the keyboard focus.
            QCoreApplication::sendEvent(edit, &press);
        }
    }
    settleEvents();
    auto *filters = state.window->findChild<FilterBuilder *>();
    if (!filters)
        return;
    const Filmstrip *strip = state.window->findChild<Filmstrip *>();
    writeOut("rules: " + filters->queries().join(QStringLiteral(" ; ")).toUtf8() + " (" +
             QByteArray::number(strip ? int(strip->shownPaths().size()) : 0) + " shown)\n");
}

// Opens the named preset group, lists its visible rows from top to bottom and moves a simulated
// pointer down across them, printing a line at each pixel. The waits between the stages give the
// layout time to follow, as the positions measured later depend on it. It ends early when there is
// no such group or it has no visible row.
void hoverSweepStep(AutomationState &state, const QString &group)
{
    MainWindow *window = state.window;
    state.document->setHoverPreviewEnabled(true);
    if (auto *inspector = window->findChild<Inspector *>())
        inspector->revealSection(QStringLiteral("Presets"));
    waitEvents(600);

    // The presets list titles its group disclosures "NAME  (COUNT)".
    Disclosure *disclosure = nullptr;
    // The two spaces and the bracket mark the end of the name, so "Film" does not find a group
    // titled "Film Look  (3)".
    const QString title = group + QStringLiteral("  (");
    for (Disclosure *candidate : window->findChildren<Disclosure *>())
        for (QAbstractButton *button : candidate->findChildren<QAbstractButton *>())
            if (button->text().contains(title))
                disclosure = candidate;
    if (!disclosure) {
        writeOut("sweep: no group " + group.toUtf8() + '\n');
        return;
    }
    disclosure->setOpen(true);
    waitEvents(800);

    QList<QPushButton *> rows;
    for (QPushButton *row : disclosure->content->findChildren<QPushButton *>())
        if (row->isVisible())
            rows.append(row);
    // findChildren follows the object tree, not the screen. The code below takes the first row as
    // the top one and the last as the bottom one, so they are put in order by height on the
    // screen.
    std::sort(rows.begin(), rows.end(),
              [](const QPushButton *a, const QPushButton *b) { return globalTop(a).y() < globalTop(b).y(); });
    writeOut("sweep: " + QByteArray::number(rows.size()) + " rows\n");
    if (rows.isEmpty())
        return;

    // Only the nearest scroll area is moved. This must come before the sweep's bounds are
    // measured, since scrolling shifts the rows within the window.
    for (QWidget *up = rows.first()->parentWidget(); up; up = up->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
            scroll->ensureWidgetVisible(rows.first(), 0, 40);
            break;
        }
    waitEvents(400);

    // Null while the window has no native handle; the sweep then sends no moves but still prints
    // its lines.
    QWindow *target = window->windowHandle();
    const int top = rows.first()->mapTo(window, QPoint(0, 0)).y();
    const int bottom = rows.last()->mapTo(window, QPoint(0, rows.last()->height())).y();
    // A third of the way into the first row: for a row 240 pixels wide, 80 from its left edge.
    const int x = rows.first()->mapTo(window, QPoint(rows.first()->width() / 3, 0)).x();
    const int pauseMs = sweepPauseMs(testswitches::automation().sweepMs);
    auto *filmDock = window->findChild<QDockWidget *>(QStringLiteral("filmstripDock"));
    auto *developDock = window->findChild<QDockWidget *>(QStringLiteral("developDock"));
    // The sweep starts and ends 4 pixels outside the rows: with a top of 100 and a bottom of 160,
    // y runs from 96 to 164, which is 69 points. The bounds stay fixed even if the rows move
    // meanwhile.
    for (int y = top - 4; y <= bottom + 4 && !state.ended; ++y) {
        if (target)
            sendWindowMove(target, QPoint(x, y));
        SweepPoint point;
        point.y = y;
        point.hit = QStringLiteral("-");
        // This goes by the rows' rectangles alone, while the chain below starts from the widget Qt
        // finds at the point. Where the two disagree, something else lies over the row.
        for (QPushButton *row : rows)
            if (row->isVisible() && row->rect().contains(row->mapFrom(window, QPoint(x, y))))
                point.hit = row->text();
        for (QWidget *w = window->childAt(x, y); w; w = w->parentWidget())
            addToChain(point.chain, QString::fromLatin1(w->metaObject()->className()), w->objectName());
        point.enabled = int(std::count_if(rows.begin(), rows.end(), [](const QPushButton *row) {
            return row->isVisible() && row->isEnabled();
        }));
        // Measured afresh at each point, so a change from one line to the next shows that the list
        // moved under the pointer.
        point.firstTop = rows.first()->mapTo(window, QPoint(0, 0)).y();
        point.modal = QApplication::activeModalWidget() != nullptr;
        point.popup = QApplication::activePopupWidget() != nullptr;
        QByteArray lines;
        if (filmDock && developDock)
            lines += docksLine(*filmDock, *developDock);
        writeOut(lines + sweepLine(point));
        waitEvents(pauseMs);
    }
    // The last move lands 54 pixels below the last row, so that the pointer does not end on one.
    if (target)
        sendWindowMove(target, QPoint(x - 400, bottom + 54));
    waitEvents(800);
    writeOut("sweep: done\n");
}

} // namespace automation
