// Opening pictures: a path from outside (command line, hand-over, drop,
// last session), the Open dialog, and the road for Nikon High Efficiency RAWs.

#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "library/RatingLabel.h"
#include "library/ThumbnailCache.h"
#include "motion/MotionDocument.h"
#include "motion/MovieFiles.h"
#include "platform/AppSettings.h"
#include "raw/tiff/LibRawChecks.h"
#include "readers/XmpPacket.h"
#include "ui/StartFolder.h"
#include "ui/library/Filmstrip.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

// Brings pictures from outside paths and the Open dialog to the Document, and offers to make a DNG
// of a RAW that can't be read. openFile sorts folders, movies and pictures; openHandedOver,
// reopenLastFile and offerDngConversion lead into it, while openDialog opens its choice directly.
// The conversion runs as a separate process, and its signals carry the work on after
// offerDngConversion has returned. The observer is a function-local static, so it is one for the
// whole program rather than one for each window.
std::function<void(const QString &)> &openObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

// The converter: HALVEX_DNG_CONVERTER names one (there is none on Linux
// otherwise); else the places Adobe installs it.
QString findConverter()
{
    const QString named = qEnvironmentVariable("HALVEX_DNG_CONVERTER");
    if (!named.isEmpty())
        return named;
    const QStringList bases{qEnvironmentVariable("ProgramFiles"), qEnvironmentVariable("ProgramFiles(x86)"),
                            QStringLiteral("C:/Program Files"), QStringLiteral("C:/Program Files (x86)")};
    for (const QString &base : bases) {
        // An unset variable gives an empty base, and the candidate would then be looked up
        // relative to the current folder.
        if (base.isEmpty())
            continue;
        const QString candidate =
            QDir(base).filePath(QStringLiteral("Adobe/Adobe DNG Converter/Adobe DNG Converter.exe"));
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

// A DNG that LibRaw's checks pass: complete, its picture inside the file.
bool dngReads(const QString &path)
{
    return QFileInfo(path).isFile() && damagedForLibRaw(QFile::encodeName(path).toStdString(), true).empty();
}

// Carries the RAW's XMP packet over to the DNG when the two disagree on rating or label. The
// suffix is added to the full name, so shot.dng gets shot.dng.xmp. A RAW without a packet leaves
// nothing to write.
void copySidecarIfRatingsDiffer(const QString &raw, const QString &dng)
{
    if (xmp::readRatingAndLabel(raw) == xmp::readRatingAndLabel(dng))
        return;
    const QByteArray packet = xmp::readXmpPacket(raw);
    if (packet.isEmpty())
        return;
    // QSaveFile replaces the target only on commit, so a short or failed write leaves an earlier
    // sidecar as it was.
    QSaveFile file(dng + QStringLiteral(".xmp"));
    if (file.open(QIODevice::WriteOnly) && file.write(packet) == packet.size() && file.flush())
        file.commit();
}

} // namespace

void MainWindow::setOpenObserver(std::function<void(const QString &)> observer)
{
    openObserver() = std::move(observer);
}

void MainWindow::openFile(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (openObserver())
        openObserver()(absolute);
    // A folder opens as its first shown file. When the strip shows none, the document keeps what
    // it had.
    if (QFileInfo(absolute).isDir()) {
        showStills();
        filmstrip->setFolder(absolute);
        if (!filmstrip->shownFiles().isEmpty())
            document->open(filmstrip->shownFiles().first());
        return;
    }
    // Checked before the strip or the mode is touched, so a refused movie leaves the window as it
    // was. The observer has been told of the path by then.
    if (isMovieFile(absolute)) {
        refuseVideo();
        return;
    }
    const QString stripFolder = appSettings()->value(QStringLiteral("filmstripFolder"), QString()).toString();
    const QString folder = QFileInfo(absolute).absolutePath();
    // The strip is set again only when the stored folder is empty or another one, so stepping to a
    // picture in the same folder doesn't reload it.
    if (stripFolder.isEmpty() || QFileInfo(stripFolder).absoluteFilePath() != folder)
        filmstrip->setFolder(folder);
    showStills();
    document->open(absolute);
    setBrowsing(false, false);
    setGrid(false);
}

// Opens the path now, or waits until no modal dialog or popup is up. Only one path is kept: a
// second hand-over during the wait replaces the first.
void MainWindow::openHandedOver(const QString &path)
{
    handedOver = path;
    // Made on first use and kept. It repeats every 150 ms, looking again each time whether the
    // dialog or popup has gone.
    if (!handOverWait) {
        handOverWait = new QTimer(this);
        handOverWait->setInterval(150);
        connect(handOverWait, &QTimer::timeout, this, [this] {
            if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
                return;
            // Stopped before opening: should openFile run an event loop of its own, another tick
            // would call it with the path already taken out.
            handOverWait->stop();
            openFile(std::exchange(handedOver, QString()));
        });
    }
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        handOverWait->start();
        return;
    }
    // The dialog may have closed with the timer still running. Without this stop, the next tick
    // would open the emptied path.
    handOverWait->stop();
    openFile(std::exchange(handedOver, QString()));
}

void MainWindow::refuseVideo()
{
    // The box is found again by its object name, so repeated refusals raise one box instead of
    // piling up. It deletes itself on closing, and the next refusal then makes a new one. Being
    // non-modal, it doesn't hold up openHandedOver.
    auto *box = findChild<QMessageBox *>(QStringLiteral("videoRefusal"));
    if (!box) {
        box = new QMessageBox(QMessageBox::Information, QStringLiteral("Halvex"), videoRefusalText(),
                              QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("videoRefusal"));
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
    }
    box->show();
    box->raise();
    box->activateWindow();
}

bool MainWindow::reopenLastFile()
{
    const QString last = appSettings()->value(QStringLiteral("lastFile"), QString()).toString();
    // A movie is turned away here without the refusal box that openFile would show. A true result
    // says only that the path went to openFile, not that the picture could be read.
    if (last.isEmpty() || !QFileInfo::exists(last) || isMovieFile(last))
        return false;
    openFile(last);
    return true;
}

void MainWindow::openDialog()
{
    // In mode 1 the dialog picks clips for motionDocument. Clips and pictures remember their last
    // folder under separate keys, and a cancelled dialog changes neither.
    if (mode == 1) {
        const QString start = startfolder::nearestExisting(
            appSettings()
                ->value(QStringLiteral("openClipFolder"),
                        QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
                .toString());
        const QString clip =
            QFileDialog::getOpenFileName(this, QStringLiteral("Choose a log clip"), start, movieFileFilter());
        if (clip.isEmpty())
            return;
        appSettings()->setValue(QStringLiteral("openClipFolder"), QFileInfo(clip).absolutePath());
        motionDocument->open(clip);
        return;
    }
    const QString start = startfolder::nearestExisting(
        appSettings()
            ->value(QStringLiteral("openFolder"),
                    QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
            .toString());
    QStringList raw;
    for (const QString &suffix : thumbs::rawSuffixes())
        raw.append(QStringLiteral("*.%1").arg(suffix));
    const QStringList all = raw + QStringList{"*.jpg", "*.jpeg", "*.png", "*.tif", "*.tiff"};
    const QString filter = QStringLiteral("RAW files and pictures (%1);;RAW files (%2);;All files (*)")
                               .arg(all.join(QLatin1Char(' ')), raw.join(QLatin1Char(' ')));
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), start, filter);
    if (file.isEmpty())
        return;
    // "All files" lets a video through: it is refused here as on every road.
    if (isMovieFile(file)) {
        refuseVideo();
        return;
    }
    appSettings()->setValue(QStringLiteral("openFolder"), QFileInfo(file).absolutePath());
    document->open(file);
    setBrowsing(false, false);
}

// Offers one of three things: the DNG already beside the RAW, the converter's download page, or a
// conversion. The dialogs block, but the conversion itself doesn't.
void MainWindow::offerDngConversion(const QString &rawPath)
{
    const QFileInfo raw(rawPath);
    // completeBaseName drops only the last suffix, so shot.v2.nef leads to shot.v2.dng.
    const QString dngPath = raw.dir().filePath(raw.completeBaseName() + QStringLiteral(".dng"));
    const QString title = QStringLiteral("Nikon High Efficiency RAW");
    // A file that merely exists isn't enough. A DNG that fails the checks goes on to the converter
    // as if there were none.
    if (dngReads(dngPath)) {
        QMessageBox box(
            QMessageBox::Question, title,
            QStringLiteral("Halvex can't read %1, a Nikon High Efficiency RAW. A DNG of it is already "
                           "beside it: %2.")
                .arg(raw.fileName(), QFileInfo(dngPath).fileName()),
            QMessageBox::NoButton, this);
        QPushButton *openDng = box.addButton(QStringLiteral("Open the DNG"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(openDng);
        box.exec();
        if (box.clickedButton() == openDng)
            openFile(dngPath);
        return;
    }
    const QString converter = findConverter();
    if (converter.isEmpty()) {
        QMessageBox box(
            QMessageBox::Information, title,
            QStringLiteral("Halvex can't read %1: it is a Nikon High Efficiency RAW (HE or HE\u2605), "
                           "which no open-source decoder reads.\n\nAdobe's free DNG Converter, which was "
                           "not found on this computer, can turn it into a DNG that Halvex opens. "
                           "Install it, then open this picture again.")
                .arg(raw.fileName()),
            QMessageBox::NoButton, this);
        QPushButton *get = box.addButton(QStringLiteral("Get Adobe DNG Converter"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Close);
        box.exec();
        if (box.clickedButton() == get)
            QDesktopServices::openUrl(
                QUrl(QStringLiteral("https://helpx.adobe.com/camera-raw/using/adobe-dng-converter.html")));
        // The message asks the user to install the converter and open the picture again, so the
        // path is taken off the offered ones. Cancelling the other two questions leaves it there.
        heRawOffered.remove(rawPath);
        return;
    }
    QMessageBox box(
        QMessageBox::Question, title,
        QStringLiteral("Halvex can't read %1: it is a Nikon High Efficiency RAW (HE or HE\u2605), which "
                       "no open-source decoder reads.\n\nMake a DNG of it beside it, with Adobe DNG "
                       "Converter, and edit that? The DNG keeps the full RAW data, its star rating and "
                       "its label. The original stays as it is.")
            .arg(raw.fileName()),
        QMessageBox::NoButton, this);
    QPushButton *create = box.addButton(QStringLiteral("Create DNG"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(create);
    box.exec();
    if (box.clickedButton() != create)
        return;

    auto *process = new QProcess(this);
    // A range of 0 to 0 shows a busy bar, since nothing here reads how far the converter has got.
    auto *dialog = new QProgressDialog(QStringLiteral("Making %1…").arg(QFileInfo(dngPath).fileName()),
                                       QString(), 0, 0, this);
    dialog->setWindowTitle(QStringLiteral("Create DNG"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->show();
    // The two connections below each hold a copy of finish, so the flag is shared on the heap.
    // Whichever signal comes first does the work, and a later one returns.
    auto done = std::make_shared<bool>(false);
    // Success means a normal exit and a DNG that passes dngReads. The exit code decides nothing
    // and only appears in the warning.
    const auto finish = [this, process, dialog, rawPath, dngPath, done](bool normalExit, int exitCode) {
        if (*done)
            return;
        *done = true;
        dialog->close();
        dialog->deleteLater();
        // finish runs inside a signal of this very process, so the process can't be deleted on the
        // spot.
        process->deleteLater();
        if (!normalExit || !dngReads(dngPath)) {
            QMessageBox::warning(
                this, QStringLiteral("Create DNG"),
                QStringLiteral("Adobe DNG Converter did not make the DNG (it ended with %1). It "
                               "reads High Efficiency RAWs from version 15 on; an older one may "
                               "need updating.")
                    .arg(exitCode),
                QMessageBox::Ok);
            heRawOffered.remove(rawPath);
            return;
        }
        // Written before the DNG is opened, so the rating and label are already beside it when it
        // is read.
        copySidecarIfRatingsDiffer(rawPath, dngPath);
        // openFile skips setFolder when the folder is unchanged, as it often is here, so the strip
        // is told directly that its folder has a new file.
        filmstrip->setFolder(QFileInfo(dngPath).absolutePath());
        openFile(dngPath);
    };
    connect(process, &QProcess::finished, this, [finish](int exitCode, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit, exitCode);
    });
    // A converter that cannot start never finishes: its error ends the wait.
    connect(process, &QProcess::errorOccurred, this, [finish, process](QProcess::ProcessError error) {
        // Other errors are left to finished: a crash arrives there as well, with a status that
        // isn't NormalExit.
        if (error == QProcess::FailedToStart)
            finish(false, process->exitCode());
    });
    // Started after both connections are made, so that an early failure is not missed. The
    // arguments go as a list, so paths with spaces need no quoting.
    process->start(converter,
                   {QStringLiteral("-c"), QStringLiteral("-p1"), QStringLiteral("-d"),
                    QDir::toNativeSeparators(QFileInfo(dngPath).absolutePath()),
                    QDir::toNativeSeparators(rawPath)},
                   QIODevice::ReadWrite);
}
