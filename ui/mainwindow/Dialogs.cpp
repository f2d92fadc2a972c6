// The window's dialogs: Settings, Merge to HDR, the reset choice, and the
// crop guides cycle.

#include "ui/mainwindow/CommandBodies.h"
#include "ui/mainwindow/MainWindow.h"

#include "ui/library/Filmstrip.h"

#include "document/Document.h"
#include "net/Updater.h"
#include "platform/AppSettings.h"
#include "ui/canvas/Canvas.h"
#include "ui/dialogs/HdrMergeDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/inspector/Inspector.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCursor>
#include <QMenu>

// Wraps what the dialog needs of the window's parts in callbacks, so it can work on canvas,
// inspector and strip without holding them. The callbacks capture this window and must not outlive
// it.
bool MainWindow::settingsDialog(const QString &png)
{
    SettingsOwners owners;
    owners.document = document;
    owners.surround = [this] { return canvas->surroundNow(); };
    owners.setSurround = [this](int surround) {
        // button() gives null for an id the group lacks, so surround has to be one of its ids; the
        // constructor clamps the stored value to 0 to 2 before the same call.
        surroundGroup->button(surround)->setChecked(true);
        setSurround(surround);
    };
    // Read afresh at each call; with nothing stored the answer is false, since the fallback is
    // "Photographic".
    owners.darkroom = [] {
        return appSettings()
                   ->value(QStringLiteral("vocabulary"), QStringLiteral("Photographic"))
                   .toString() == QStringLiteral("Darkroom");
    };
    owners.setVocabulary = [this](bool darkroom) { inspector->setVocabulary(darkroom); };
    owners.setSolo = [this](bool on) { inspector->setSolo(on); };
    owners.repaintCanvas = [this] { canvas->update(); };
    owners.newPicturesDialog = [this] { newPicturesDialog(); };
    owners.applyRatingsRefresh = [this] { applyRatingsRefresh(); };
    owners.checkForUpdates = [this] { updater->checkNow(false); };
    // The filmstrip stores its choices, so the rows read them from their keys.
    owners.setFilmstripKind = [this](int kind) { filmstrip->setKind(kind); };
    owners.setFilmstripOrder = [this](int order) { filmstrip->setOrder(order); };
    owners.setFilmstripSubfolders = [this](bool on) { filmstrip->setSubfolders(on); };
    return openSettingsDialog(owners, this, png);
}

void MainWindow::hdrMergeDialog(const QStringList &files)
{
    runHdrMergeDialog(this, files, [this](const QStringList &chosen, const hdrdng::Options &options) {
        document->mergeToHdr(chosen, options);
    });
}

void MainWindow::resetChoice()
{
    QMenu menu(this);
    QAction *raw = menu.addAction(QStringLiteral("Reset RAW Edit"));
    raw->setToolTip(QStringLiteral("RAW Edit back to its start; Film Edit kept as it is"));
    QAction *film = menu.addAction(QStringLiteral("Reset Film Edit"));
    film->setToolTip(QStringLiteral("Film Edit back to its start; RAW Edit kept as it is"));
    menu.addSeparator();
    QAction *both = menu.addAction(QStringLiteral("Reset Both"));
    // A QMenu hides its actions' tooltips unless told to show them.
    menu.setToolTipsVisible(true);
    // Preselects an entry for the look in use, so Enter resets RAW Edit when there is no film and
    // Film Edit otherwise.
    menu.setActiveAction(document->currentLook().recipe.noFilm ? raw : film);
    QAction *chosen = menu.exec(QCursor::pos());
    // Dismissing the menu gives null, which matches none of the three, so nothing is reset.
    if (chosen == raw)
        document->reset(Document::ResetRawEdit);
    else if (chosen == film)
        document->reset(Document::ResetFilmEdit);
    else if (chosen == both)
        document->reset(Document::ResetBoth);
}

void MainWindow::nextCropGuides()
{
    const QString key = QStringLiteral("crop/guides");
    // With nothing stored the guide counts as "thirds", so the first step stores "grid".
    appSettings()->setValue(
        key, commands::nextCropGuide(appSettings()->value(key, QStringLiteral("thirds")).toString()));
    // The guide lives in the settings, not in the Document, so the signal is emitted by hand to
    // tell its followers.
    emit document->changed();
}
