/*
 * Fills the snapshots submenu, steps the crop guide and shows the help documents and the About box
 * for the window's menus. Nothing is kept between calls except the constant guide list: the
 * submenu is rebuilt from the Document each time, and the caller passes in the current guide and
 * stores the next one. What's New and the changelog are looked up from the executable's folder,
 * not the working directory. A guide or What's New that does not open ends in a message box.
 */
#include "ui/mainwindow/CommandBodies.h"

#include "document/Document.h"
#include "net/FeedReaders.h"
#include "platform/ShellActions.h"
#include "recipe/EditsFile.h"
#include "ui/AskText.h"
#include "ui/ChangelogWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

namespace commands {

namespace {

QString besideApp(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromUtf8(name));
}

} // namespace

const QStringList &cropGuideCycle()
{
    static const QStringList cycle{
        QStringLiteral("thirds"),     QStringLiteral("grid"),      QStringLiteral("golden"),
        QStringLiteral("spiral"),     QStringLiteral("spiral1"),   QStringLiteral("spiral2"),
        QStringLiteral("spiral3"),    QStringLiteral("diagonals"), QStringLiteral("triangles"),
        QStringLiteral("triangles1"), QStringLiteral("dynamic"),   QStringLiteral("quarters"),
        QStringLiteral("centre"),     QStringLiteral("none")};
    return cycle;
}

QString nextCropGuide(const QString &current)
{
    // The remainder wraps the last guide to the first: "none" is at 13, and 14 % 14 gives 0,
    // "thirds". A name not in the list has index -1, so (-1 + 1) % 14 lands on 0 too, without a
    // check of its own.
    const QStringList &cycle = cropGuideCycle();
    const qsizetype i = cycle.indexOf(current);
    return cycle[(i + 1) % cycle.size()];
}

void fillSnapshots(QWidget *window, Document &document, QMenu *menu)
{
    menu->clear();
    // With no picture open, or one still pending, the names stay empty, so the menu shows a single
    // greyed Take Snapshot and nothing to put back.
    const bool enabled = !document.currentFile().isEmpty() && document.pendingFile().isEmpty();
    const QStringList names = enabled ? document.snapshotNames() : QStringList();
    // A full list says so where a new snapshot is asked for.
    const bool full = names.size() >= maxSnapshots;
    QAction *take = menu->addAction(
        full ? QStringLiteral("Take Snapshot… (a picture keeps %1: delete one first)").arg(maxSnapshots)
             : QStringLiteral("Take Snapshot…"));
    take->setEnabled(enabled && !full);
    // The window is the context object, so the connection ends with it; the Document is held by
    // reference and has to outlive the menu's actions.
    QObject::connect(take, &QAction::triggered, window, [window, &document] {
        bool ok = false;
        const QString name = askText(
            window, QStringLiteral("Take Snapshot"),
            QStringLiteral("A name for this picture's edits as they are now (crop and masks too):"),
            QDateTime::currentDateTime().toString(QStringLiteral("MMM d, h:mm AP")), &ok);
        if (ok)
            document.takeSnapshot(name);
    });
    if (names.isEmpty())
        return;
    menu->addSection(QStringLiteral("Put back"));
    // The name is copied into each lambda because the list is gone by the time an entry is
    // clicked.
    for (const QString &name : names)
        QObject::connect(menu->addAction(name), &QAction::triggered, window,
                         [&document, name] { document.restoreSnapshot(name); });
    QMenu *remove = menu->addMenu(QStringLiteral("Delete Snapshot"));
    for (const QString &name : names)
        QObject::connect(remove->addAction(name), &QAction::triggered, window,
                         [&document, name] { document.deleteSnapshot(name); });
}

void openGuide(QWidget *window, const QString &folder)
{
    const QString path = QDir(folder).filePath(QString::fromUtf8(guideFile));
    // The box names the one cause it is: the guide missing, or no viewer.
    if (!QFile::exists(path)) {
        QMessageBox::information(window, QStringLiteral("Getting Started Guide"),
                                 QStringLiteral("The guide, Halvex Getting Started.pdf, was not found beside the app."));
        return;
    }
    if (openWithDefaultProgram(path))
        return;
    QMessageBox::information(window, QStringLiteral("Getting Started Guide"),
                             QStringLiteral("No program is set to open PDF files. The guide is %1.")
                                 .arg(QDir::toNativeSeparators(path)));
}

void openWhatsNew(QWidget *window)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(besideApp(whatsNewFile))))
        QMessageBox::information(window, QStringLiteral("What's New"),
                                 QStringLiteral("No program is set to open PDF files."));
}

void showChangelog(QWidget *window)
{
    updater::showChangelog(window, updater::installedChangelog(QCoreApplication::applicationDirPath()));
}

QString aboutText(const QString &version)
{
    // The three texts go in with one arg call, so a percent sign and digit inside the version are
    // not taken for a place marker. Version and link are escaped because the box shows the string
    // as rich text.
    return QStringLiteral("<b>Halvex</b> %1<br>A RAW photo developer.<br><br>Built with Qt 6, LibRaw, "
                          "rawspeed, libjxl, FFmpeg, "
                          "pugixml, zlib, libjpeg-turbo, ExifTool, Lensfun's lens database, ONNX Runtime and "
                          "Vulkan.<br><br>"
                          "Contact: <a href=\"mailto:%3\">%3</a><br>"
                          "Enjoying Halvex? <a href=\"%2\">Leave a tip</a>; it helps fund its development.")
        .arg(version.toHtmlEscaped(), updater::productPage().toHtmlEscaped(), contactAddress);
}

void about(QWidget *window)
{
    QMessageBox::about(window, QStringLiteral("Halvex"), aboutText(QCoreApplication::applicationVersion()));
}

} // namespace commands
