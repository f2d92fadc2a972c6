/*
 * Puts a label where the folder panel and the filter bar belong, and answers their commands with a
 * line on standard error. It emits no signal, and the rule count stays 0.
 */
#include "app/standins/FolderPanelStandIn.h"

#include "app/standins/NotYet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

FolderPanel::FolderPanel(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(standins::notYetLabel(QStringLiteral("The folder panel"), this));
}

void FolderPanel::pinFolderDialog()
{
    standins::notYet("Pinning a folder");
}

FilterBuilder::FilterBuilder(Filmstrip *, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(standins::notYetLabel(QStringLiteral("The filter bar"), this));
}

void FilterBuilder::addRule()
{
    standins::notYet("Filter rules");
}

bool showInOrvik(const QString &, QWidget *)
{
    standins::notYet("Showing a picture in the catalog program");
    // False tells the caller that no picture was shown.
    return false;
}
