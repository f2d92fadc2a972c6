// The panel top: leaving mask editing, the tool tabs and user panels, the
// mask tools, Grain, solo mode, the preset hover switch, rearranging, the
// panel search and the box of the mask layer list.
#include "ui/inspector/Inspector.h"
#include "ui/inspector/PanelSwitches.h"
#include "ui/inspector/RefusalNote.h"

#include "document/Document.h"
#include "platform/AppSettings.h"
#include "ui/PanelParts.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"
#include "ui/ai/ModelDialogs.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The menu indicator is hidden because maskToolButton puts its own arrow into the text.
const QString menuButtonStyle = QStringLiteral(
    "QToolButton { background: #333; color: #d8d8d8; border: 1px solid #444; border-radius: 4px; "
    "padding: 3px 10px; }QToolButton:hover { background: #3b3b3b; }QToolButton:disabled { color: "
    "#666; }QToolButton::menu-indicator { image: none; width: 0; }");

// Adds a button to the row and returns its still empty menu for the caller to fill. The button has
// no parent until the row's layout is set on a widget, which rowOf does.
QMenu *maskToolButton(QBoxLayout *row, const QString &text, const QString &tooltip)
{
    auto *b = new QToolButton;
    b->setText(text + QStringLiteral("  ▾"));
    b->setToolTip(tooltip);
    b->setFont(theme::smallFont());
    b->setCursor(Qt::PointingHandCursor);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setStyleSheet(menuButtonStyle);
    // The button is made the menu's parent, since setMenu does not take ownership.
    auto *menu = new QMenu(b);
    // A QMenu does not show its actions' tooltips by default, and the mask tools explain
    // themselves in theirs.
    menu->setToolTipsVisible(true);
    b->setMenu(menu);
    row->addWidget(b);
    return menu;
}

// Setting the layout makes the new widget the parent of what was put into it earlier, so a row can
// be filled first and wrapped afterwards.
QWidget *rowOf(QBoxLayout *layout, int left, int top, int right, int bottom)
{
    auto *w = new QWidget;
    w->setLayout(layout);
    layout->setContentsMargins(left, top, right, bottom);
    return w;
}

// Hidden itself or through an ancestor below the section's own child (the
// body, hidden while the section is closed, does not count).
bool hiddenBelow(const QWidget *w, const QWidget *top)
{
    // Asks isHidden, not isVisible, because the search must also find names in sections that are
    // closed at the moment. The walk stops at the child of top without testing it.
    for (; w && w != top && w->parentWidget() != top; w = w->parentWidget())
        if (w->isHidden())
            return true;
    return false;
}

} // namespace

// The two kinds of mask layer live in separate sections; the mask tools reveal the one named here
// after adding a layer.
QString maskLayerSection(bool highlights)
{
    return highlights ? QStringLiteral("Highlight Recovery") : QStringLiteral("Dodge & Burn");
}

// Builds the rows from top to bottom, stacks them in one column and then adds the refresh
// functions that show, hide and fill them. The rows must exist before those functions, which
// capture them, and the tab is restored at the very end.
void Inspector::buildCollections()
{
    collectionsWidget = new QWidget;
    collectionsWidget->setObjectName(QStringLiteral("collections"));
    QPalette pal = collectionsWidget->palette();
    pal.setColor(QPalette::Window, theme::panelColor());
    collectionsWidget->setPalette(pal);
    // A plain child widget does not paint its palette's window colour unless this is set; the
    // banner below needs it too.
    collectionsWidget->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(collectionsWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Mask banner.
    auto *bannerLayout = new QHBoxLayout;
    auto *bannerLabel = new QLabel;
    bannerLabel->setObjectName(QStringLiteral("maskBanner"));
    bannerLabel->setWordWrap(true);
    // The mask's name goes into this label, so markup typed in a name must show as the characters
    // it is.
    bannerLabel->setTextFormat(Qt::PlainText);
    bannerLabel->setFont(theme::bodyFont());
    bannerLayout->addWidget(bannerLabel, 1);
    QWidget *banner = rowOf(bannerLayout, 10, 6, 10, 6);
    QPalette bannerPal = banner->palette();
    bannerPal.setColor(QPalette::Window, QColor(70, 54, 12));
    banner->setPalette(bannerPal);
    banner->setAutoFillBackground(true);
    banner->hide();

    // Exit row.
    auto *exitLayout = new QHBoxLayout;
    auto *exit = new QPushButton(QStringLiteral("EXIT MASKING"));
    exit->setCursor(Qt::PointingHandCursor);
    exit->setMinimumHeight(38);
    QFont exitFont = theme::bodyFont();
    exitFont.setWeight(QFont::Bold);
    exitFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    exit->setFont(exitFont);
    exit->setToolTip(
        QStringLiteral("Done with the mask: it is deselected, the brush put down, and the panels set "
                       "the whole picture again. Its work stays."));
    exit->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #181818; border: none; border-radius: "
                       "6px; }QPushButton:hover { background: %2; }")
            .arg(theme::accentColor().name(), theme::accentColor().lighter(115).name()));
    // Both steps are needed: the exit row stays up while a mask is edited or a mask of the recipe
    // is selected, so clearing one alone could leave it standing.
    connect(exit, &QPushButton::clicked, this, [this] {
        setEditedMask({});
        document.clearMaskSelection();
    });
    exitLayout->addWidget(exit);
    QWidget *exitRow = rowOf(exitLayout, 10, 6, 10, 6);
    exitRow->hide();

    // Tool tabs and user panels.
    auto *tabLayout = new QHBoxLayout;
    tabLayout->setSpacing(0);
    buildTabBar(tabLayout);
    QWidget *userButtons = buildUserPanelButtons();
    tabLayout->addWidget(userButtons);
    QWidget *tabRow = rowOf(tabLayout, 6, 4, 6, 0);

    // Mask tools.
    auto *toolsLayout = new QHBoxLayout;
    toolsLayout->setSpacing(6);
    buildMaskTools(toolsLayout);
    QWidget *toolsRow = rowOf(toolsLayout, 10, 6, 12, 2);

    // Why the last edit was not made (a mask, a mask's look or a spot past
    // what an edits file keeps), under the tools that make them.
    QLabel *limit = noteLabel(QString());
    limit->setObjectName(QStringLiteral("editLimit"));
    limit->setStyleSheet(QStringLiteral("color: %1;").arg(theme::accentColor().name()));
    auto *limitLayout = new QHBoxLayout;
    limitLayout->addWidget(limit);
    QWidget *limitRow = rowOf(limitLayout, 12, 0, 12, 4);
    limitRow->hide();

    // Solo, hover preview, rearranging.
    auto *soloLayout = new QHBoxLayout;
    soloButton = new ToggleRow(QStringLiteral("Solo mode: one section open at a time"));
    soloButton->setToolTip(
        QStringLiteral("Opening a section closes the others. Also on a section's right-click "
                       "menu, with Expand All and Collapse All."));
    connect(soloButton, &ToggleRow::toggled, this, &Inspector::setSolo);
    soloLayout->addWidget(soloButton);
    QWidget *soloRow = rowOf(soloLayout, 10, 2, 12, 4);

    auto *hoverLayout = new QHBoxLayout;
    auto *hover = new ToggleRow(QStringLiteral("Preview presets on hover"));
    hover->setToolTip(
        QStringLiteral("Rest the pointer on a preset to see it on the picture; move away and the "
                       "picture is as it was. Off, a preset shows only when clicked."));
    // Switching off also ends a preview that is showing, or the picture could keep the look of a
    // preset nobody clicked.
    connect(hover, &ToggleRow::toggled, this, [this](bool on) {
        document.setHoverPreviewEnabled(on);
        if (!on)
            document.endHoverPreview();
        refresh();
    });
    hoverLayout->addWidget(hover);
    QWidget *hoverRow = rowOf(hoverLayout, 10, 0, 12, 4);

    QWidget *arrangeRow = buildArrangeRow();

    QWidget *searchRow = buildSearchRow();

    QFrame *frame = buildMaskLayersBox();

    // The order of this list is the order on screen. maskLayersBox is a member that
    // buildMaskLayersBox has just set, so that call must come first.
    for (QWidget *w :
         {banner, exitRow, tabRow, toolsRow, limitRow, soloRow, hoverRow, arrangeRow, searchRow, maskLayersBox})
        column->addWidget(w);

    // Refresh functions: exit row, banner, user panel, mask tools, mask layers, hover switch.
    refreshers.push_back([this, exitRow] {
        bool selected = false;
        for (const LocalMask &m : document.currentLook().recipe.masks)
            selected = selected || m.id == document.selectedMaskId();
        exitRow->setVisible(!editedMaskId.empty() || selected);
    });
    refreshers.push_back([this, banner, bannerLabel] {
        const LocalMask *mask = editedMask(document.currentLook().recipe);
        // An edited id without a mask means the mask is gone from the current recipe. The id is
        // cleared before showTab, so the panels are listed again with no mask edited.
        if (!editedMaskId.empty() && !mask) {
            editedMaskId.clear();
            showTab(currentTabId());
        }
        banner->setVisible(mask != nullptr);
        if (mask)
            bannerLabel->setText(
                QStringLiteral("Mask “%1”: these panels now set only what it covers. Its brush, "
                               "exposure, contrast, luminance range and curves are at the top of "
                               "the list.")
                    .arg(QString::fromStdString(mask->name)));
    });
    refreshers.push_back([this] {
        // Equal flags mean that the panel was shown for the other mode: userPanelFilm true against
        // noFilm true is a film panel on a picture without film. It is then shown again for the
        // mode that holds now.
        if (shownUserPanel >= 0 && userPanelFilm == document.currentLook().recipe.noFilm)
            showUserPanel(shownUserPanel);
    });
    // A refused edit's note stands under the control it was made with when
    // that is a control of the panel; otherwise here, under the tools that
    // add masks. The spots' own shows in the Spots panel.
    refusalNote = new RefusalNote(widget(), this);
    refreshers.push_back([this, limit, limitRow] {
        const QString &text = document.editLimit();
        const bool spots = document.editLimitOf() == editrefusal::Of::Spots;
        // The order of the conditions matters: showAtControl puts the note up as well as
        // answering, so it is asked only when there is a text and it is not about spots. When it
        // returns false, the row here carries the text.
        const bool atControl = !text.isEmpty() && !spots && refusalNote->showAtControl(text);
        // Takes down a note left from an earlier refusal once there is no text or the text belongs
        // to the spots.
        if (text.isEmpty() || spots)
            refusalNote->hide();
        limit->setText(text);
        limitRow->setVisible(!text.isEmpty() && !spots && !atControl);
    });
    refreshers.push_back([this, toolsRow] {
        // Masks can be added only to a picture that is open, not while another file is still
        // pending.
        toolsRow->setEnabled(!document.currentFile().isEmpty() && document.pendingFile().isEmpty());
        const Recipe &r = document.currentLook().recipe;
        // The button is following the recipe here, so its signals are held back until this
        // function returns and the change does not pass for the user's.
        const QSignalBlocker block(grainButton);
        grainButton->setChecked(r.grainEnabled);
        grainButton->setVisible(!r.noFilm);
    });
    fillMaskLayers(frame);
    // The document holds the setting, so the switch also follows changes made elsewhere.
    refreshers.push_back([this, hover] { hover->setChecked(document.hoverPreviewEnabled()); });

    // The number is copied into the lambda, because the optional is gone by the time the timer
    // fires.
    if (const auto panel = PanelSwitches::read().userPanel)
        QTimer::singleShot(1500, this, [this, index = *panel] { showUserPanel(index); });

    // Last, because it shows a tab at once, and by then the rows and their refresh functions are
    // in place.
    restoreToolTab();
}

// Rearranging the sections by dragging their titles.
QWidget *Inspector::buildArrangeRow()
{
    auto *arrangeLayout = new QHBoxLayout;
    auto *arrange = new ToggleRow(QStringLiteral("Rearrange panels: drag their titles"));
    arrange->setToolTip(QStringLiteral("On, a panel's title bar drags it up or down the list in place of "
                                       "opening it; turn it off when they are "
                                       "where you want them. The order is remembered. It changes only where "
                                       "the panels sit, not how the picture "
                                       "is processed."));
    auto *original = new LinkButton(QStringLiteral("Original order"));
    original->setToolTip(QStringLiteral("Puts the panels back in the order they came in."));
    original->hide();
    // The link to the original order shows only while rearranging is on, the state in which the
    // titles can be dragged.
    connect(arrange, &ToggleRow::toggled, this, [this, original](bool on) {
        for (Section *s : sections())
            s->setRearranging(on);
        original->setVisible(on);
    });
    connect(original, &QPushButton::clicked, this, &Inspector::originalOrder);
    arrangeLayout->addWidget(arrange, 1);
    arrangeLayout->addWidget(original);
    // Put off to the event loop, so that sections created later in the same run are in
    // createdSections too. One created after that gets no drag connections here.
    QTimer::singleShot(0, this, [this] {
        for (Section *s : createdSections) {
            // The section moves along with each step of the drag, but the order is saved once, at
            // the drop.
            connect(s, &Section::moveDragged, this, [this, s](int y) { dragSection(s, y); });
            connect(s, &Section::moveDropped, this, &Inspector::saveSectionOrder);
        }
    });
    return rowOf(arrangeLayout, 10, 0, 12, 4);
}

// The panel search.
QWidget *Inspector::buildSearchRow()
{
    auto *searchLayout = new QHBoxLayout;
    searchBox = new QLineEdit;
    searchBox->setPlaceholderText(QStringLiteral("Search the panels…"));
    searchBox->setClearButtonEnabled(true);
    searchBox->setToolTip(QStringLiteral("Type part of a control's or a panel's name, as \"grain\", \"tint\" "
                                         "or \"sharp\": only the panels holding "
                                         "it show, opened, its name lit. Escape clears it."));
    searchBox->setStyleSheet(
        QStringLiteral("QLineEdit { background: #262626; color: #e6e6e6; border: 1px solid "
                       "#3c3c3c; border-radius: 6px; padding: 5px 8px; }QLineEdit:focus { "
                       "border-color: %1; }")
            .arg(theme::accentColor().name()));
    auto *escape = new QAction(searchBox);
    escape->setShortcut(Qt::Key_Escape);
    // Limits the shortcut to the moment the search box itself has the focus, so Escape keeps its
    // other uses elsewhere. Clearing the text runs applySearch with nothing typed, which puts the
    // panels back.
    escape->setShortcutContext(Qt::WidgetShortcut);
    connect(escape, &QAction::triggered, searchBox, &QLineEdit::clear);
    searchBox->addAction(escape);
    connect(searchBox, &QLineEdit::textChanged, this, &Inspector::applySearch);
    searchLayout->addWidget(searchBox);
    return rowOf(searchLayout, 10, 0, 12, 6);
}

// The box of the mask layer list; its refresh makes its rows in the frame returned.
QFrame *Inspector::buildMaskLayersBox()
{
    maskLayersBox = new QWidget;
    auto *boxLayout = new QVBoxLayout(maskLayersBox);
    boxLayout->setContentsMargins(10, 0, 12, 6);
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("maskLayers"));
    frame->setAttribute(Qt::WA_StyledBackground);
    // The rule names the frame by its id so that the border and background do not spread to the
    // rows placed inside it.
    frame->setStyleSheet(QStringLiteral("#maskLayers { background: #262626; border: 1px solid #3a3a3a; "
                                        "border-radius: 6px; }"));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 6, 8, 6);
    frameLayout->setSpacing(2);
    boxLayout->addWidget(frame);
    maskLayersBox->hide();
    return frame;
}

// The current tab, then listing it once more.
void Inspector::restoreToolTab()
{
    // A stored number outside the ids 0 to 5 is brought to the nearest one, 9 to 5 for instance,
    // and a value that is no number reads as 0.
    const int stored = std::clamp(appSettings()->value(QStringLiteral("toolCollection"), 0).toInt(), 0, 5);
    // Tabs are matched by the id in their data, not by position, so their order in the bar can
    // differ from the ids.
    for (int i = 0; i < tabBar->count(); ++i)
        if (tabBar->tabData(i).toInt() == stored)
            tabBar->setCurrentIndex(i);
    // Connected after the stored tab is chosen, so restoring neither writes the setting nor clears
    // a user panel. That is also why showTab is called by hand below.
    connect(tabBar, &QTabBar::currentChanged, this, [this](int i) {
        // The bar reports -1 when it has no current tab, and there is no id to store then.
        if (i < 0)
            return;
        const int id = tabBar->tabData(i).toInt();
        appSettings()->setValue(QStringLiteral("toolCollection"), id);
        clearUserPanel();
        showTab(id);
    });
    showTab(stored);
}

// Fills the row with three menus and the Grain button. The menu entries share four helpers: a mask
// is either a layer of Dodge & Burn or Highlights, or one that the panels' tools edit, and it
// comes from a shape or from a model.
void Inspector::buildMaskTools(QBoxLayout *row)
{
    auto *label = new QLabel(QStringLiteral("Add mask"));
    label->setFont(theme::smallFont());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, theme::dimTextColor());
    label->setPalette(pal);
    row->addWidget(label);

    // A layer's settings sit in its own section, so that section is revealed once the mask is
    // added. The shape numbers passed in below are 0 polygon, 1 oval, 2 gradient and 3 brush.
    const auto layer = [this](int shape, bool highlights) {
        document.addMask(shape, highlights, false);
        revealSection(maskLayerSection(highlights));
    };
    // Not a layer of one section: the new mask becomes the edited one, and the panels then set its
    // look.
    const auto forAll = [this](int shape) {
        document.addMask(shape, false, false);
        maskForAllTools();
    };
    // When the model is not available after this question, nothing is added and no section is
    // revealed.
    const auto aiLayer = [this](const QString &kind, bool highlights) {
        if (!aitools::ensureModel(kind, this, true))
            return;
        document.addAiMask(kind.toStdString(), highlights);
        revealSection(maskLayerSection(highlights));
    };
    const auto aiForAll = [this](const QString &kind) {
        if (!aitools::ensureModel(kind, this, true))
            return;
        document.addAiMask(kind.toStdString(), false);
        maskForAllTools();
    };
    // The menu is the connection's context, so the stored function goes when the menu does. The
    // functions capture the helpers by value, since those locals end with this method while the
    // menus live on.
    const auto add = [](QMenu *menu, const QString &text, const QString &tip, std::function<void()> run) {
        QAction *a = menu->addAction(text);
        a->setToolTip(tip);
        QObject::connect(a, &QAction::triggered, menu, std::move(run));
    };

    QMenu *brush =
        maskToolButton(row, QStringLiteral("Brush"), QStringLiteral("A mask you paint on the picture."));
    add(brush, QStringLiteral("Mask Brush"),
        QStringLiteral(
            "Paint a mask, then set anything for what it covers: exposure, contrast, a luminance range and "
            "curves in its row, and the Basic panel, Presence, the Color Mixer, Color Grading, Calibration "
            "and Bloom & Glow."),
        [=] { forAll(3); });
    brush->addSeparator();
    // An action's text shows "&&" as one "&"; a single one would mark a shortcut letter.
    add(brush, QStringLiteral("Dodge && Burn Brush"),
        QStringLiteral(
            "Paint where the picture should be lighter or darker, or softer or harder in contrast."),
        [=] { layer(3, false); });
    add(brush, QStringLiteral("Highlights Brush"),
        QStringLiteral(
            "Paint where the bright areas should come down, or be lifted, with its own Highlights slider."),
        [=] { layer(3, true); });

    QMenu *ai =
        maskToolButton(row, QStringLiteral("AI"),
                       QStringLiteral("A mask a model finds: the sky, people, the subject, or an object you "
                                      "click."));
    const QString aiTip = QStringLiteral("Its model is downloaded the first time.");
    const std::pair<const char *, const char *> kinds[] = {
        {"Sky", "sky"}, {"People", "people"}, {"Subject", "subject"}, {"Object You Click", "object"}};
    // Lists the same four kinds under three headings: group 0 makes Dodge & Burn layers, group 1
    // Highlights layers, and group 2 masks for the panels' tools.
    for (int group = 0; group < 3; ++group) {
        // A section heading shows its text as it is: one "&", unlike the actions.
        ai->addSection(group == 0   ? QStringLiteral("Dodge & Burn")
                       : group == 1 ? QStringLiteral("Highlights")
                                    : QStringLiteral("Mask (all tools)"));
        for (const auto &[text, kind] : kinds) {
            // A copy of its own for the lambda, which runs long after this loop has ended.
            const QString k = QString::fromLatin1(kind);
            if (group == 2)
                add(ai, QString::fromLatin1(text), aiTip, [=] { aiForAll(k); });
            else
                add(ai, QString::fromLatin1(text), aiTip, [=] { aiLayer(k, group == 1); });
        }
    }

    QMenu *shape =
        maskToolButton(row, QStringLiteral("Shape"), QStringLiteral("A gradient, an oval or a polygon."));
    const std::tuple<const char *, const char *, int> shapes[] = {
        {"Gradient", "Fades across the frame, as for a sky.", 2},
        {"Oval", "Inside an oval, or outside it.", 1},
        {"Polygon", "A shape of points you drag.", 0}};
    shape->addSection(QStringLiteral("Mask (all tools)"));
    // "s = s" copies the number into the lambda, because a structured binding cannot be captured
    // by its plain name before C++20.
    for (const auto &[text, tip, s] : shapes)
        add(shape, QString::fromLatin1(text), QString::fromLatin1(tip), [=, s = s] { forAll(s); });
    shape->addSection(QStringLiteral("Dodge & Burn"));
    for (const auto &[text, tip, s] : shapes)
        add(shape, QString::fromLatin1(text), QString::fromLatin1(tip), [=, s = s] { layer(s, false); });
    shape->addSection(QStringLiteral("Highlights"));
    // Stops after the first two shapes, gradient and oval, so Highlights offers no polygon.
    // Reordering the array would change which shape is left out.
    for (int i = 0; i < 2; ++i) {
        const auto &[text, tip, s] = shapes[i];
        add(shape, QString::fromLatin1(text), QString::fromLatin1(tip), [=, s = s] { layer(s, true); });
    }

    // The stretch pushes Grain to the right edge, apart from the tools that add masks.
    row->addStretch(1);
    grainButton = new QToolButton;
    grainButton->setText(QStringLiteral("Grain"));
    grainButton->setCheckable(true);
    grainButton->setFont(theme::smallFont());
    grainButton->setCursor(Qt::PointingHandCursor);
    grainButton->setToolTip(
        QStringLiteral("The film's grain on or off, as the switch in Film Character. Film Edit "
                       "only."));
    grainButton->setStyleSheet(
        QStringLiteral(
            "QToolButton { background: #333; color: #d8d8d8; border: 1px solid #444; border-radius: 4px; "
            "padding: 3px 10px; }QToolButton:hover { background: #3b3b3b; }QToolButton:checked { "
            "background: %1; color: #181818; border-color: %1; }")
            .arg(theme::accentColor().name()));
    // Listens to clicked, which setChecked does not send, so the refresh that copies the recipe
    // into the button cannot start another edit.
    connect(grainButton, &QToolButton::clicked, this,
            [this](bool on) { edit([on](Recipe &r) { r.grainEnabled = on; }); });
    row->addWidget(grainButton);
}

// Turns the selected mask into the edited one, so it counts on the add call just before it having
// selected the new mask. If no mask has the selected id, the recipe goes back unchanged.
void Inspector::maskForAllTools()
{
    Recipe copy = document.currentLook().recipe;
    // The id is kept apart so that the same mask is named after setRecipe as before it.
    const std::string selected = document.selectedMaskId();
    for (LocalMask &m : copy.masks)
        if (m.id == selected)
            m.stops = 0;
    document.setRecipe(copy);
    setEditedMask(selected);
}

// Undoes what applySearch did to labels and sections. Both lists are emptied, so a second call in
// a row does nothing.
void Inspector::dropSearchMarks()
{
    // Each label gets back the style it had before, which may not have been an empty one. An entry
    // whose label is null is passed over.
    for (auto &[widget, style] : searchLit)
        if (widget)
            widget->setStyleSheet(style);
    searchLit.clear();
    // The list holds just the sections that the search itself opened, so those the user had open
    // stay open.
    for (auto &[section, open] : searchOpened)
        section->setExpanded(open);
    searchOpened.clear();
}

void Inspector::applySearch(const QString &typed)
{
    const QString text = typed.trimmed();
    // Must come before the new marks: going from "gr" to "gra" would otherwise store the lit style
    // as the label's own, and it would stay lit after the search.
    dropSearchMarks();
    if (text.isEmpty()) {
        // An empty search lists the sections of the current tab again, undoing the setListed calls
        // of the last one.
        showTab(currentTabId());
        return;
    }
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The words may come in any order but must all be in the same text: "curve tone" matches "Tone
    // Curve", but not two labels holding one word apiece.
    const auto matches = [&](const QString &t) {
        if (t.isEmpty())
            return false;
        for (const QString &w : words)
            if (!t.contains(w, Qt::CaseInsensitive))
                return false;
        return true;
    };
    // With a mask edited, only the panels that set the mask's own look are
    // offered: the others would change the whole picture.
    const bool masked = maskEdited();
    for (Section *s : createdSections) {
        if (masked && !maskSections().contains(s->key())) {
            s->setListed(false);
            continue;
        }
        // The key alone is enough to list a section, even when none of its labels match.
        bool match = matches(s->key());
        for (QLabel *label : s->findChildren<QLabel *>()) {
            // Labels over 60 characters are passed over, so a long text does not bring up a panel
            // by a chance word. Hidden ones are skipped because lighting them would show nothing.
            if (label->text().size() > 60 || !matches(label->text()) || hiddenBelow(label, s))
                continue;
            // The style is stored before it is replaced, for dropSearchMarks to put back.
            searchLit.emplace_back(label, label->styleSheet());
            label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::accentColor().name()));
            match = true;
        }
        // A matching button lists its section but is not lit; its style is left alone.
        for (QAbstractButton *b : s->findChildren<QAbstractButton *>())
            if (matches(b->text()) && !hiddenBelow(b, s))
                match = true;
        s->setListed(match);
        // Sections already open are not recorded, so the end of the search does not close them.
        if (match && !s->isExpanded()) {
            searchOpened.emplace_back(s, false);
            s->setExpanded(true);
        }
    }
    // The list has changed under the old scroll position, so the view goes back to the top, where
    // the first match is.
    verticalScrollBar()->setValue(0);
}

// Does nothing as long as the box has not been built.
void Inspector::focusSearch()
{
    if (!searchBox)
        return;
    searchBox->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, the next key typed replaces it and starts a new search.
    searchBox->selectAll();
}
