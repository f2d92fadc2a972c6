/*
 * Keeps the little state that the window reads back, which is the folder and the grid and
 * collapsed flags; the other commands do nothing or print a line. A change of folder or collection
 * is still announced by signal, so listeners can follow it although no files are listed.
 */
#include "app/standins/FilmstripStandIn.h"

#include "app/standins/NotYet.h"

#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

Filmstrip::Filmstrip(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(standins::notYetLabel(QStringLiteral("The filmstrip"), this));
    setMinimumHeight(60);
}

void Filmstrip::setFolder(const QString &folder)
{
    // A path that is missing or names a file leaves the old folder in place and emits nothing.
    if (!QFileInfo(folder).isDir())
        return;
    // Made absolute, so the stored folder does not depend on a later change of working directory.
    folderPath = QDir(folder).absolutePath();
    emit folderChanged(folderPath);
}

void Filmstrip::showCollection(const QString &id)
{
    standins::notYet("Collections in the filmstrip");
    emit collectionChanged(id);
}

void Filmstrip::step(int)
{
    standins::notYet("Stepping through the filmstrip");
}
void Filmstrip::rereadRatings(const QStringList &)
{
    standins::notYet("Reading ratings again");
}
void Filmstrip::refreshFacts() {}
void Filmstrip::setChooseFolderVisible(bool) {}
void Filmstrip::setGrid(bool on)
{
    grid = on;
}

QListView *Filmstrip::makeGridView()
{
    // The view has no parent, so the caller has to take ownership of it.
    auto *view = new QListView;
    view->setViewMode(QListView::IconMode);
    return view;
}

void Filmstrip::setBrowsing(bool) {}
void Filmstrip::setCollapsed(bool on)
{
    collapsed = on;
}
void Filmstrip::setCurrent(const QString &) {}
void Filmstrip::markEdited(const QString &) {}
void Filmstrip::setEditedThumbnail(const QString &, const QImage &) {}
void Filmstrip::setFilters(bool, const QStringList &) {}
QString Filmstrip::nextAfter(const QStringList &) const
{
    return {};
}
void Filmstrip::removeFiles(const QStringList &) {}

BrowseView::BrowseView(Filmstrip *, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(standins::notYetLabel(QStringLiteral("The browse view"), this));
}

void BrowseView::toggleFullView()
{
    standins::notYet("The full-screen picture");
}
