// The COLLECTIONS section of the folder panel: the tree of own collections
// and sets, its "+" menu and context menu, and the exchange with ORVIK.

#include "library/collections/Catalog.h"
#include "library/collections/Report.h"
#include "library/collections/Store.h"
#include "ui/Theme.h"
#include "ui/library/FolderPanel.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QSet>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

// plusButton must really be a QToolButton, because the static_cast is not checked. collectionsBody
// and collectionsTree have to exist before the call.
void FolderPanel::buildCollectionsSection(QWidget *plusButton)
{
    auto *plus = static_cast<QToolButton *>(plusButton);
    plus->setText(QStringLiteral("+"));
    plus->setCursor(Qt::PointingHandCursor);
    plus->setToolTip(QStringLiteral("New collection or set; import from ORVIK, or send to it"));
    plus->setStyleSheet(
        QStringLiteral("QToolButton { color: #d8d8d8; border: none; font-size: 16px; padding: 0 6px; "
                       "}QToolButton:hover { color: white; background: #3a3a3a; border-radius: "
                       "4px; }QToolButton::menu-indicator { image: none; }"));
    connect(plus, &QToolButton::clicked, this, [this, plus] { addCollectionMenu(plus); });

    auto *body = new QVBoxLayout(collectionsBody);
    body->setContentsMargins(0, 2, 0, 0);
    body->addWidget(collectionsTree);
    collectionsTree->setHeaderHidden(true);
    collectionsTree->setColumnCount(1);
    collectionsTree->setIndentation(14);
    collectionsTree->setTextElideMode(Qt::ElideRight);
    collectionsTree->viewport()->installEventFilter(this);

    // Changes in the store come back through this signal, so the rename, move and delete actions
    // below do not refresh the tree themselves.
    connect(collections::notifier(), &collections::Notifier::changed, this, &FolderPanel::rebuildCollections);
    connect(collectionsTree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { onCollectionClicked(item->data(0, Qt::UserRole).toString()); });
    connect(collectionsTree, &QWidget::customContextMenuRequested, this, &FolderPanel::collectionMenu);
    rebuildCollections();
}

// Refills the whole tree from the store and keeps which sets are open and which collection is
// selected. Both are remembered by id, since clear() deletes the items. The selection follows
// currentCollection, so set that before calling.
void FolderPanel::rebuildCollections()
{
    QSet<QString> expanded;
    std::function<void(QTreeWidgetItem *)> visit = [&](QTreeWidgetItem *item) {
        if (item->isExpanded())
            expanded.insert(item->data(0, Qt::UserRole).toString());
        for (int i = 0; i < item->childCount(); ++i)
            visit(item->child(i));
    };
    for (int i = 0; i < collectionsTree->topLevelItemCount(); ++i)
        visit(collectionsTree->topLevelItem(i));
    collectionsTree->clear();

    const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    QTreeWidgetItem *current = nullptr;
    // Adds the children of one parent and calls itself for the sets among them; the empty id
    // stands for the top level. Kind 0 is a set, 2 a smart collection, and other values are shown
    // as ordinary ones. The id goes into the item's user data, where the click and menu handlers
    // read it.
    std::function<void(QTreeWidgetItem *, const QString &)> fill = [&](QTreeWidgetItem *parent,
                                                                       const QString &parentId) {
        for (const collections::Collection *c : collections::children(parentId)) {
            auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(collectionsTree);
            item->setData(0, Qt::UserRole, c->id);
            QString tip;
            if (c->kind == 0) {
                item->setText(0, c->name);
                item->setIcon(0, folderIcon);
                tip = c->name + QStringLiteral("\nA set of collections");
            } else {
                // The pictures that are still there, as the strip lists them: one
                // moved or deleted outside Halvex is not counted.
                const auto there = std::count_if(c->files.cbegin(), c->files.cend(),
                                                 [](const QString &file) { return QFileInfo::exists(file); });
                // With ten files listed and two of them gone, the row shows the name followed by
                // (8).
                const QString text = QStringLiteral("%1  (%2)").arg(c->name).arg(there);
                if (c->kind == 2) {
                    item->setText(0, QStringLiteral("✦ ") + text);
                    tip = c->name +
                          QStringLiteral("\nSmart, from ORVIK: its rules find the pictures (%1). Import "
                                         "from ORVIK again to bring it up to date.")
                              .arg(c->rule.isEmpty() ? QStringLiteral("rules") : c->rule);
                } else {
                    item->setText(0, text);
                    tip = c->name;
                }
            }
            if (c->orvikId != 0)
                tip += QStringLiteral("\nLinked with ORVIK's collection");
            item->setToolTip(0, tip);
            if (c->kind == 0) {
                fill(item, c->id);
                // If no set was open before, as on the first fill, the sets are opened; otherwise
                // just the ones that were open.
                item->setExpanded(expanded.isEmpty() || expanded.contains(c->id));
            }
            if (c->id == currentCollection)
                current = item;
        }
    };
    fill(nullptr, QString());
    // Setting the current item does not emit itemClicked, so a rebuild does not choose the
    // collection again. If no item has the current id, nothing is selected.
    if (current)
        collectionsTree->setCurrentItem(current);
    // The hint of an empty tree wraps to the panel's width, where names of
    // collections are cut short with an ellipsis.
    const bool empty = collectionsTree->topLevelItemCount() == 0;
    collectionsTree->setWordWrap(empty);
    if (empty) {
        auto *hint =
            new QTreeWidgetItem(collectionsTree, {QStringLiteral("Click + for a collection, or to import "
                                                                 "ORVIK's")});
        // Without flags the hint cannot be selected, and fitCollectionsHint() recognises it by
        // this.
        hint->setFlags(Qt::NoItemFlags);
        hint->setForeground(0, theme::faintTextColor());
        fitCollectionsHint();
    }
}

void FolderPanel::fitCollectionsHint()
{
    if (collectionsTree->topLevelItemCount() != 1 ||
        collectionsTree->topLevelItem(0)->flags() != Qt::NoItemFlags)
        return;
    // The tree sizes its rows by one line of text each: the hint asks for the
    // height of its lines wrapped to the room its row has, with the row's
    // padding (3 px above and below) and the text's margins beside it.
    QTreeWidgetItem *hint = collectionsTree->topLevelItem(0);
    // A viewport 250 wide with the indentation of 14 leaves 224 for the text. The floor of 40
    // keeps the width positive when the panel is very narrow.
    const int room = std::max(40, collectionsTree->viewport()->width() - collectionsTree->indentation() - 12);
    const QRect text = QFontMetrics(collectionsTree->font())
                           .boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, hint->text(0));
    const QSize wanted(room, text.height() + 8);
    // A new size hint makes the tree lay out its rows again, so an unchanged size is skipped.
    if (hint->sizeHint(0) != wanted)
        hint->setSizeHint(0, wanted);
}

// A click on a set opens or closes it and leaves currentCollection as it was; a click on a
// collection makes it current and emits collectionChosen(). An id the store does not know is
// ignored.
void FolderPanel::onCollectionClicked(const QString &id)
{
    const collections::Collection *c = collections::find(id);
    if (!c)
        return;
    if (c->kind == 0) {
        // The clicked item is normally the current one, which saves a search. If the current item
        // has another id, the wildcard search goes through the tree at every depth to find the
        // right one.
        if (QTreeWidgetItem *item = collectionsTree->currentItem(); item && item->data(0, Qt::UserRole) == id)
            item->setExpanded(!item->isExpanded());
        else
            for (QTreeWidgetItem *found :
                 collectionsTree->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive))
                if (found->data(0, Qt::UserRole).toString() == id)
                    found->setExpanded(!found->isExpanded());
        return;
    }
    currentCollection = id;
    emit collectionChosen(id);
}

// Makes a collection current from code, without emitting collectionChosen(). An empty id leaves
// the folder tree's selection alone.
void FolderPanel::showCollection(const QString &id)
{
    currentCollection = id;
    rebuildCollections();
    if (!id.isEmpty()) {
        // The folder tree gives up its highlight, so the two trees do not both show a choice.
        // Dropping the current index as well lets a later click on the same folder count as a
        // change again.
        folderTree->clearSelection();
        folderTree->setCurrentIndex(QModelIndex());
    }
}

// The caller runs the menu and has to delete it; as a child of the panel it would otherwise live
// as long as the panel. Import needs the catalog to be found, and sending also needs at least one
// collection.
QMenu *FolderPanel::buildAddCollectionMenu()
{
    auto *menu = new QMenu(this);
    // QMenu hides the tooltips of its actions by default, and one of them explains why import is
    // disabled.
    menu->setToolTipsVisible(true);
    menu->addAction(QStringLiteral("New Collection…"), this,
                    [this] { newCollectionDialog(false, QString()); });
    menu->addAction(QStringLiteral("New Collection Set…"), this,
                    [this] { newCollectionDialog(true, QString()); });
    menu->addSeparator();
    const bool catalog = !collections::catalogPath().isEmpty();
    QAction *import =
        menu->addAction(QStringLiteral("Import from ORVIK"), this, [this] { exchange(false, {}); });
    import->setEnabled(catalog);
    if (!catalog)
        import->setToolTip(QStringLiteral("ORVIK's library was not found on this computer"));
    QAction *sendAll =
        menu->addAction(QStringLiteral("Send All to ORVIK"), this, [this] { exchange(true, {}); });
    sendAll->setEnabled(catalog && !collections::all().empty());
    return menu;
}

void FolderPanel::addCollectionMenu(QWidget *button)
{
    QMenu *menu = buildAddCollectionMenu();
    menu->exec(button->mapToGlobal(QPoint(0, button->height())));
    menu->deleteLater();
}

// An id the store does not know, such as the empty one from a click on free space, gives a menu
// with just the two New actions. As with the add menu, the caller deletes it.
QMenu *FolderPanel::buildCollectionMenu(const QString &id)
{
    auto *menu = new QMenu(this);
    const collections::Collection *entry = collections::find(id);
    if (!entry) {
        menu->addAction(QStringLiteral("New Collection…"), this,
                        [this] { newCollectionDialog(false, QString()); });
        menu->addAction(QStringLiteral("New Collection Set…"), this,
                        [this] { newCollectionDialog(true, QString()); });
        return menu;
    }
    const int kind = entry->kind;
    const QString parent = entry->parent;
    const bool linked = entry->orvikId != 0;
    if (kind == 0) {
        menu->addAction(QStringLiteral("New Collection Here…"), this,
                        [this, id] { newCollectionDialog(false, id); });
        menu->addAction(QStringLiteral("New Set Here…"), this, [this, id] { newCollectionDialog(true, id); });
        menu->addSeparator();
    }
    // The handlers keep the id and look the collection up again when they run, so they do not
    // depend on the pointer from the time the menu was built.
    menu->addAction(QStringLiteral("Rename…"), this, [this, id] {
        const collections::Collection *c = collections::find(id);
        if (const auto name =
                prompts.text(QStringLiteral("Rename"), QStringLiteral("Name:"), c ? c->name : QString()))
            collections::rename(id, *name);
    });

    QMenu *moveMenu = menu->addMenu(QStringLiteral("Move to Set"));
    QAction *top =
        moveMenu->addAction(QStringLiteral("(Top level)"), this, [id] { collections::move(id, QString()); });
    top->setEnabled(!parent.isEmpty());
    // Lists the possible target sets at every depth. Skipping the entry itself also skips the sets
    // below it, so a set cannot be moved into its own contents. With C in B and B in A, the menu
    // for B offers A, greyed because B is already there, but neither B nor C.
    std::function<void(const QString &)> listSets = [&](const QString &setParent) {
        for (const collections::Collection *c : collections::children(setParent)) {
            if (c->kind != 0 || c->id == id) // a set is not listed inside itself
                continue;
            const QString target = c->id;
            QAction *into =
                moveMenu->addAction(c->name, this, [id, target] { collections::move(id, target); });
            into->setEnabled(target != parent);
            listSets(target);
        }
    };
    listSets(QString());

    const bool catalog = !collections::catalogPath().isEmpty();
    // Smart collections get no send action, as their rules come from the other side.
    if (kind != 2) {
        menu->addSeparator();
        QAction *send =
            menu->addAction(linked ? QStringLiteral("Sync with ORVIK") : QStringLiteral("Send to ORVIK"),
                            this, [this, id] { exchange(true, {id}); });
        send->setEnabled(catalog);
    }
    menu->addSeparator();
    menu->addAction(
        kind == 0 ? QStringLiteral("Delete Set…") : QStringLiteral("Delete Collection…"), this, [this, id] {
            const collections::Collection *c = collections::find(id);
            if (!c)
                return;
            const QString what = c->kind == 0
                                     ? QStringLiteral("the set “%1” and every collection in it").arg(c->name)
                                     : QStringLiteral("the collection “%1”").arg(c->name);
            if (prompts.confirm(
                    QStringLiteral("Delete"),
                    QStringLiteral("Delete %1 from Halvex? The pictures stay where they are on the disk, "
                                   "and ORVIK's collections are left as they are.")
                        .arg(what)))
                collections::remove(id);
        });
    return menu;
}

// position is in viewport coordinates, so the menu is placed through the viewport and not the
// tree. Free space and the hint both give an empty id and so the short menu.
void FolderPanel::collectionMenu(const QPoint &position)
{
    QTreeWidgetItem *item = collectionsTree->itemAt(position);
    QMenu *menu = buildCollectionMenu(item ? item->data(0, Qt::UserRole).toString() : QString());
    menu->exec(collectionsTree->viewport()->mapToGlobal(position));
    menu->deleteLater();
}

// A cancelled prompt or a blank name creates nothing. An empty parentId puts the new entry at the
// top level.
void FolderPanel::newCollectionDialog(bool set, const QString &parentId)
{
    const auto name =
        prompts.text(set ? QStringLiteral("New Collection Set") : QStringLiteral("New Collection"),
                     QStringLiteral("Name:"), QString());
    if (!name || name->trimmed().isEmpty())
        return;
    const QString id = collections::add(*name, set ? 0 : 1, parentId);
    if (set)
        return;
    // A rebuild set off inside add() would run before this id is known, so the tree is filled
    // again to select the new collection before it is announced.
    currentCollection = id;
    rebuildCollections();
    emit collectionChosen(id);
}

// Runs the whole exchange on the calling thread, so the window does not react until it ends. ids
// count just for sending, where Send All passes an empty list. A non-empty error in the report
// marks a failure.
void FolderPanel::exchange(bool send, const QStringList &ids)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const collections::Report report = send ? collections::sendToOrvik(ids) : collections::importFromOrvik();
    // Override cursors are stacked, so the one set above must be taken off again; doing it before
    // tell() gives the message the normal pointer.
    QApplication::restoreOverrideCursor();
    prompts.tell(!report.error.isEmpty(),
                 send ? QStringLiteral("Send to ORVIK") : QStringLiteral("Import from ORVIK"),
                 report.summary());
}
