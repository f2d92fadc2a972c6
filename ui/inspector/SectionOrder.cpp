// The sections as a whole: solo mode, the section menu, the saved order with
// dragging in rearrange mode, revealing and collapsing, and the vocabulary.
#include "ui/inspector/Inspector.h"

#include "platform/AppSettings.h"
#include "ui/Section.h"
#include "ui/Switch.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// Has to run once createdSections is filled, since only the sections in it get connected. The
// saved solo mode is applied last, so it can close sections that are already open.
void Inspector::connectSections()
{
    for (Section *s : createdSections) {
        connect(s, &Section::openedByUser, this, [this, s] { sectionOpened(s); });
        connect(s, &Section::menuRequested, this, [this, s](QPoint global) { sectionMenu(s, global); });
    }
    setSolo(appSettings()->value(QStringLiteral("soloSections"), false).toBool());
}

void Inspector::setSolo(bool on)
{
    solo = on;
    appSettings()->setValue(QStringLiteral("soloSections"), on);
    if (soloButton)
        soloButton->setChecked(on);
    if (!on)
        return;
    // Keeps the first section, in creation order, that is both open and visible, and closes the
    // other open ones. With A hidden but open and B and C open, A and C close and B stays.
    bool kept = false;
    for (Section *s : createdSections) {
        if (!s->isExpanded())
            continue;
        if (!kept && !s->isHidden())
            kept = true;
        else
            s->setExpanded(false);
    }
}

void Inspector::sectionOpened(Section *section)
{
    if (!solo)
        return;
    for (Section *s : createdSections)
        if (s != section && s->isExpanded())
            s->setExpanded(false);
    // Waits for the next turn of the event loop, so the layout can settle after the sections above
    // have closed and y() is the new position. The QPointer covers a section deleted in the
    // meantime.
    QTimer::singleShot(0, this, [this, guarded = QPointer<Section>(section)] {
        if (guarded)
            verticalScrollBar()->setValue(std::max(0, guarded->y() - 2));
    });
}

void Inspector::sectionMenu(Section *section, QPoint global)
{
    QMenu menu;
    QAction *soloAction = menu.addAction(QStringLiteral("Solo Mode"));
    soloAction->setCheckable(true);
    soloAction->setChecked(solo);
    soloAction->setToolTip(QStringLiteral("One section open at a time"));
    connect(soloAction, &QAction::toggled, this, &Inspector::setSolo);
    menu.addSeparator();
    // Solo mode contradicts having all sections open, so it is switched off and saved before they
    // expand.
    connect(menu.addAction(QStringLiteral("Expand All")), &QAction::triggered, this, [this] {
        solo = false;
        appSettings()->setValue(QStringLiteral("soloSections"), false);
        if (soloButton)
            soloButton->setChecked(false);
        for (Section *s : createdSections)
            s->setExpanded(true);
    });
    connect(menu.addAction(QStringLiteral("Collapse All")), &QAction::triggered, this, [this] {
        for (Section *s : createdSections)
            s->setExpanded(false);
    });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Panel Color…")), &QAction::triggered, this, [this, section] {
        const QColor start = section->tint().isValid() ? section->tint() : QColor(40, 110, 200);
        const QColor c =
            QColorDialog::getColor(start, this, QStringLiteral("Panel Color: %1").arg(section->title()));
        if (c.isValid())
            section->setTint(c);
    });
    // Offered only while a tint is set; an invalid QColor stands for no tint.
    if (section->tint().isValid())
        connect(menu.addAction(QStringLiteral("No Panel Color")), &QAction::triggered, this,
                [section] { section->setTint(QColor()); });
    // exec() blocks until the menu closes, so the menu can live on the stack.
    menu.exec(global);
}

void Inspector::restoreSectionOrder()
{
    const QStringList order =
        appSettings()->value(QStringLiteral("sectionOrder"), QStringList()).toStringList();
    if (order.isEmpty())
        return;
    auto *layout = static_cast<QVBoxLayout *>(container->layout());
    // Grows only on a match, so a saved key with no section leaves no gap.
    int n = 0;
    for (const QString &title : order)
        for (Section *s : createdSections)
            if (s->key() == title)
                moveSection(s, n++);
    // Sections absent from the saved order go right behind the one created before them. Going
    // forward, that one already has its place: with A, B, C created and "C, A" saved, B lands
    // after A, giving C, A, B.
    for (std::size_t i = 1; i < createdSections.size(); ++i)
        if (!order.contains(createdSections[i]->key()))
            moveSection(createdSections[i], layout->indexOf(createdSections[i - 1]) + 1);
}

void Inspector::dragSection(Section *section, int globalY)
{
    auto *layout = static_cast<QVBoxLayout *>(container->layout());
    const int y = container->mapFromGlobal(QPoint(0, globalY)).y();
    int last = -1;
    int target = -1;
    for (int i = 0; i < layout->count(); ++i) {
        auto *s = qobject_cast<Section *>(layout->itemAt(i)->widget());
        if (!s)
            continue;
        last = i;
        // The target is the first other visible section whose middle lies below the pointer.
        if (s != section && !s->isHidden() && target < 0 && y < s->geometry().center().y())
            target = i;
    }
    // Below all the middles, the section goes behind the last one.
    if (target < 0)
        target = last + 1;
    const int current = layout->indexOf(section);
    // Taking the section out moves the later ones up by one. Dragging index 0 to just before index
    // 2 gives target 2, which becomes 1.
    if (target > current)
        --target;
    // A drag calls for a move only when the place really changes.
    if (target != current)
        moveSection(section, target);
    // Within 30 px of the view's top or bottom edge, each call scrolls by 14, so sections out of
    // view can be reached during a drag.
    const int vy = viewport()->mapFromGlobal(QPoint(0, globalY)).y();
    if (vy < 30)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 14);
    else if (vy > viewport()->height() - 30)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 14);
}

void Inspector::saveSectionOrder()
{
    QStringList keys;
    for (Section *s : sections())
        keys << s->key();
    // Keys are stored because restoreSectionOrder compares against key().
    appSettings()->setValue(QStringLiteral("sectionOrder"), keys);
}

void Inspector::originalOrder()
{
    int at = sectionTop();
    for (Section *s : createdSections)
        moveSection(s, at++);
    // With the setting gone, restoreSectionOrder finds an empty list and leaves the creation order
    // alone.
    appSettings()->remove(QStringLiteral("sectionOrder"));
}

void Inspector::revealSection(const QString &title)
{
    if (searchBox && !searchBox->text().isEmpty())
        searchBox->clear();
    Section *section = sectionNamed(title);
    if (!section)
        return;
    const int tab = currentTabId();
    // sectionTabs gives a bit mask in which bit n stands for tab n. On tab 2, a mask of 5 has the
    // bit set and the tab stays; a mask of 3 does not, so the tab whose data is 0 is chosen.
    if (tabBar && tab != 0 && !(sectionTabs(title) >> tab & 1u))
        for (int i = 0; i < tabBar->count(); ++i)
            if (tabBar->tabData(i).toInt() == 0)
                tabBar->setCurrentIndex(i);
    section->setExpanded(true);
    // Called directly so that solo mode closes the other sections here too.
    sectionOpened(section);
    // Runs after sectionOpened's own scroll and so has the last word: it brings the section's
    // bottom into view with 24 px to spare. With y 900, height 300 and a view of 600, it scrolls
    // to 624.
    QTimer::singleShot(80, this, [this, guarded = QPointer<Section>(section)] {
        if (guarded)
            verticalScrollBar()->setValue(
                std::max(0, guarded->y() + guarded->height() + 24 - viewport()->height()));
    });
}

void Inspector::collapseSection(const QString &title)
{
    for (Section *s : createdSections)
        if (s->key() == title)
            s->setExpanded(false);
}

void Inspector::setVocabulary(bool darkroom)
{
    // Set before refresh(), so titles that depend on the vocabulary are redone with the new value.
    darkroomVocabulary = darkroom;
    appSettings()->setValue(QStringLiteral("vocabulary"),
                            darkroom ? QStringLiteral("Darkroom") : QStringLiteral("Photographic"));
    refresh();
}
