// User panels: the user's own named, coloured sets of sections for each edit
// mode, kept as JSON in the settings, shown from the "▾" menu beside the
// tool tabs and made in a dialog.
#include "ui/inspector/UserPanels.h"
#include "ui/inspector/Inspector.h"

#include "document/Document.h"
#include "platform/AppSettings.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The menu button's look when no user panel is shown, used when it is made and again by
// clearUserPanel(). The built-in arrow is hidden because the text carries its own.
const QString plainUserButtonStyle = QStringLiteral(
    "QToolButton { color: #c8c8c8; padding: 0 6px; }QToolButton::menu-indicator { image: none; }");

// A value that is not an array gives an empty list, and an entry that is not text gives an empty
// string, so damaged settings do not stop the loading.
QStringList textsOf(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

// Lists the chosen sections first, in their saved order, then the others unticked. With keys A, B,
// C, D and C, A chosen, the rows are C, A, B, D with the first two ticked.
QListWidget *addModeList(const QStringList &allKeys, QHBoxLayout *row, const QString &title,
                         const QStringList &chosen)
{
    auto *column = new QVBoxLayout;
    auto *label = new QLabel(title);
    label->setFont(theme::bodyFont());
    column->addWidget(label);
    auto *list = new QListWidget;
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    QStringList order = chosen;
    for (const QString &k : allKeys)
        if (!order.contains(k))
            order << k;
    for (const QString &k : order) {
        // A saved key that no section has now gets no row. As checkedTitles() reads only the rows,
        // saving the dialog then drops that key from the panel.
        if (!allKeys.contains(k))
            continue;
        // Given the list as its parent, the item adds itself to the end and is owned by the list.
        auto *item = new QListWidgetItem(k, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(chosen.contains(k) ? Qt::Checked : Qt::Unchecked);
    }
    column->addWidget(list, 1);
    row->addLayout(column, 1);
    return list;
}

// Reads the rows from top to bottom, so the order made by dragging is the order that gets saved.
QStringList checkedTitles(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

} // namespace

// Reads the settings afresh at each call. A panel has no id of its own: its place in this vector
// identifies it, in the menu and in shownUserPanel alike.
std::vector<UserPanel> loadUserPanels()
{
    std::vector<UserPanel> panels;
    const QJsonDocument doc = QJsonDocument::fromJson(
        appSettings()->value(QStringLiteral("userPanels"), QByteArray()).toByteArray());
    // Nothing stored, or text that is not valid JSON, gives no array and so no panels.
    if (!doc.isArray())
        return panels;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        UserPanel p;
        p.name = o.value(QStringLiteral("name")).isString() ? o.value(QStringLiteral("name")).toString()
                                                            : QStringLiteral("User panel");
        p.color =
            QColor(o.value(QStringLiteral("color")).isString() ? o.value(QStringLiteral("color")).toString()
                                                               : QStringLiteral("#e0b040"));
        p.raw = textsOf(o.value(QStringLiteral("raw")));
        p.film = textsOf(o.value(QStringLiteral("film")));
        panels.push_back(p);
    }
    return panels;
}

// Writes the complete list over the stored one, so callers load it, change it and pass all of it
// back. The order must be kept, as the indices depend on it.
void saveUserPanels(const std::vector<UserPanel> &panels)
{
    QJsonArray array;
    for (const UserPanel &p : panels)
        array.append(QJsonObject{{QStringLiteral("name"), p.name},
                                 {QStringLiteral("color"), p.color.name()},
                                 {QStringLiteral("raw"), QJsonArray::fromStringList(p.raw)},
                                 {QStringLiteral("film"), QJsonArray::fromStringList(p.film)}});
    appSettings()->setValue(QStringLiteral("userPanels"),
                            QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QWidget *Inspector::buildUserPanelButtons()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *plus = new QToolButton;
    plus->setText(QStringLiteral("+"));
    plus->setAutoRaise(true);
    plus->setCursor(Qt::PointingHandCursor);
    plus->setToolTip(
        QStringLiteral("New user panel: your own set of panels, for RAW Edit and Film Edit, in your "
                       "order and color"));
    plus->setStyleSheet(QStringLiteral("QToolButton { color: #c8c8c8; font-size: 16px; padding: 0 6px; "
                                       "}QToolButton:hover { color: white; }"));
    // An index of -1 asks for a new panel. It is saved at the end of the list, so the last index
    // is the one to show. Both the plus button and the menu use this.
    const auto newPanel = [this] {
        if (editUserPanel(-1))
            showUserPanel(int(loadUserPanels().size()) - 1);
    };
    connect(plus, &QToolButton::clicked, this, newPanel);
    row->addWidget(plus);

    userPanelButton = new QToolButton;
    userPanelButton->setText(QStringLiteral("▾"));
    userPanelButton->setAutoRaise(true);
    userPanelButton->setCursor(Qt::PointingHandCursor);
    userPanelButton->setPopupMode(QToolButton::InstantPopup);
    userPanelButton->setToolTip(QStringLiteral("User panels"));
    userPanelButton->setStyleSheet(plainUserButtonStyle);
    auto *menu = new QMenu(userPanelButton);
    userPanelButton->setMenu(menu);
    // The menu is filled anew each time it opens, so it shows the panels as they are saved at that
    // moment. The indices captured by its actions are then right for as long as it is open.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, newPanel] {
        menu->clear();
        const std::vector<UserPanel> panels = loadUserPanels();
        if (panels.empty())
            menu->addAction(QStringLiteral("No user panels yet"))->setEnabled(false);
        for (int i = 0; i < int(panels.size()); ++i) {
            QPixmap dot(12, 12);
            dot.fill(Qt::transparent);
            QPainter p(&dot);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(panels[i].color);
            p.drawEllipse(QRectF(1, 1, 10, 10));
            // The painter must be finished before the pixmap is copied into an icon.
            p.end();
            QAction *a = menu->addAction(QIcon(dot), panels[i].name);
            a->setCheckable(true);
            a->setChecked(i == shownUserPanel);
            connect(a, &QAction::triggered, this, [this, i] { showUserPanel(i); });
        }
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("New user panel…")), &QAction::triggered, this, newPanel);
        for (int i = 0; i < int(panels.size()); ++i)
            connect(menu->addAction(QStringLiteral("Edit “%1”…").arg(panels[i].name)), &QAction::triggered,
                    this, [this, i] {
                        // Any saved edit shows the current panel again, since its sections, name
                        // or colour may be what changed. Cancel and Delete return false and do not
                        // come here; editUserPanel() adjusts the shown index after a deletion
                        // itself.
                        if (editUserPanel(i) && shownUserPanel >= 0)
                            showUserPanel(std::min(shownUserPanel, int(loadUserPanels().size()) - 1));
                    });
    });
    row->addWidget(userPanelButton);
    return box;
}

// Arranges and lists the sections of one user panel, picking its RAW or film set by the current
// recipe. An index that is out of range goes back to the normal order.
void Inspector::showUserPanel(int index)
{
    const std::vector<UserPanel> panels = loadUserPanels();
    if (index < 0 || index >= int(panels.size())) {
        clearUserPanel();
        return;
    }
    // The normal order is noted only when coming from the normal view. On a switch from one user
    // panel to another the sections already stand in the first panel's order, and noting that
    // would lose the real one.
    if (shownUserPanel < 0) {
        naturalOrder.clear();
        for (Section *s : sections())
            naturalOrder.push_back(s);
    }
    shownUserPanel = index;
    const bool noFilm = document.currentLook().recipe.noFilm;
    // Records which of the two sets is on show.
    userPanelFilm = !noFilm;
    const UserPanel &panel = panels[index];
    const QStringList &keys = noFilm ? panel.raw : panel.film;
    int at = sectionTop();
    // Each section found moves to the next place from the top. A key without a section moves
    // nothing and uses up no place, so no gap is left.
    for (const QString &key : keys)
        for (Section *s : createdSections)
            if (s->key() == key)
                moveSection(s, at++);
    for (Section *s : createdSections)
        s->setListed(keys.contains(s->key()));
    if (tabBar) {
        // The plain style is kept once, before anything is added to it. clearUserPanel() puts it
        // back, and a second call here starts from it and does not pile up rules.
        if (tabBarStyle.isEmpty())
            tabBarStyle = tabBar->styleSheet();
        // The added rule comes later in the sheet and so wins over the one before it: the current
        // tab looks unselected while a user panel is shown.
        tabBar->setStyleSheet(tabBarStyle +
                              QStringLiteral("QTabBar::tab:selected { color: #a8a8a8; border-bottom: "
                                             "2px solid transparent; }"));
    }
    userPanelButton->setText(panel.name + QStringLiteral(" ▾"));
    userPanelButton->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; padding: 0 6px; border-bottom: 2px "
                       "solid %1; }QToolButton::menu-indicator { image: none; }")
            .arg(panel.color.name()));
    verticalScrollBar()->setValue(0);
}

// Puts back the order, the tab bar and the button, but does not change which sections are listed.
// The tab bar's click handler calls showTab() straight afterwards for that.
void Inspector::clearUserPanel()
{
    // With no user panel shown there is no noted order to restore.
    if (shownUserPanel < 0)
        return;
    shownUserPanel = -1;
    int at = sectionTop();
    for (QWidget *w : naturalOrder)
        moveSection(w, at++);
    naturalOrder.clear();
    if (tabBar && !tabBarStyle.isEmpty())
        tabBar->setStyleSheet(tabBarStyle);
    userPanelButton->setText(QStringLiteral("▾"));
    userPanelButton->setStyleSheet(plainUserButtonStyle);
}

// Runs the dialog for a new panel (-1) or a saved one. It returns true only when a panel was
// saved, and false after Cancel and also after Delete.
bool Inspector::editUserPanel(int index)
{
    std::vector<UserPanel> panels = loadUserPanels();
    const bool existing = index >= 0 && index < int(panels.size());
    // A new panel is numbered by the count: with two saved, it starts as "User panel 3".
    UserPanel draft{QStringLiteral("User panel %1").arg(panels.size() + 1), theme::accentColor(), {}, {}};
    if (existing)
        draft = panels[index];
    QStringList keys;
    // The dialog offers the sections in their normal order. While a user panel is shown they stand
    // in that panel's order, so the order noted by showUserPanel() is used. It is filled from
    // sections(), which is why the cast back to Section holds.
    if (shownUserPanel < 0)
        for (Section *s : sections())
            keys << s->key();
    else
        for (QWidget *w : naturalOrder)
            keys << static_cast<Section *>(w)->key();

    QDialog dialog(this);
    dialog.setWindowTitle(index == -1 ? QStringLiteral("New user panel") : QStringLiteral("Edit user panel"));
    dialog.resize(620, 560);
    auto *layout = new QVBoxLayout(&dialog);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Name")));
    auto *name = new QLineEdit(draft.name);
    name->setObjectName(QStringLiteral("userPanelName"));
    nameRow->addWidget(name, 1);
    auto *colour = new QPushButton(QStringLiteral("Color"));
    QColor chosenColour = draft.color;
    // Holds the colour by reference, as do the handlers below. This works because exec() keeps
    // this function, and its locals, alive until the dialog has closed.
    const auto styleColour = [colour, &chosenColour] {
        colour->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: #181818; padding: 4px 14px; "
                           "border-radius: 4px; }")
                .arg(chosenColour.name()));
    };
    styleColour();
    connect(colour, &QPushButton::clicked, &dialog, [&] {
        const QColor c = QColorDialog::getColor(chosenColour, &dialog, QStringLiteral("User panel color"));
        // A cancelled colour dialog returns an invalid colour, and the earlier choice then stays.
        if (c.isValid()) {
            chosenColour = c;
            styleColour();
        }
    });
    nameRow->addWidget(colour);
    layout->addLayout(nameRow);
    auto *hint =
        new QLabel(QStringLiteral("Tick the panels to have in it for each mode, and drag them into the order "
                                  "you want."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto *lists = new QHBoxLayout;
    QListWidget *raw = addModeList(keys, lists, QStringLiteral("RAW Edit"), draft.raw);
    raw->setObjectName(QStringLiteral("rawList"));
    QListWidget *film = addModeList(keys, lists, QStringLiteral("Film Edit"), draft.film);
    film->setObjectName(QStringLiteral("filmList"));
    layout->addLayout(lists, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    // Delete closes the dialog by accepting it, just as Save does; this flag tells the two apart
    // after exec().
    bool deleting = false;
    if (existing) {
        QPushButton *del = buttons->addButton(QStringLiteral("Delete"), QDialogButtonBox::DestructiveRole);
        // A button with the destructive role sends neither accepted nor rejected from the box, so
        // it needs its own handler.
        connect(del, &QPushButton::clicked, &dialog, [&] {
            deleting = true;
            dialog.accept();
        });
    }
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (deleting) {
        panels.erase(panels.begin() + index);
        saveUserPanels(panels);
        // Later panels move down by one. If panel 3 is shown and panel 1 is deleted, the shown
        // index becomes 2; if the shown panel itself goes, the normal order returns. An index of
        // -1, with none shown, is left alone by both tests.
        if (index == shownUserPanel)
            clearUserPanel();
        else if (shownUserPanel > index)
            --shownUserPanel;
        return false;
    }
    // A name of spaces only counts as empty and gets the fallback, so the menu has no blank entry.
    draft.name = name->text().trimmed();
    if (draft.name.isEmpty())
        draft.name = QStringLiteral("User panel");
    draft.color = chosenColour;
    draft.raw = checkedTitles(raw);
    draft.film = checkedTitles(film);
    if (existing)
        panels[index] = draft;
    else
        panels.push_back(draft);
    // An existing panel was replaced in its own place, so the other indices, and shownUserPanel,
    // stay right.
    saveUserPanels(panels);
    return true;
}
