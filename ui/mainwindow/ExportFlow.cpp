// The export commands: the open picture, several pictures, the graded clip
// and the look as a lookup table.

#include "ui/mainwindow/ExportTargets.h"
#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "film/FilmPack.h"
#include "io/ExportNaming.h"
#include "library/OwnFiles.h"
#include "motion/MotionDocument.h"
#include "platform/AppSettings.h"
#include "ui/dialogs/ExportDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace {

std::vector<std::string> colorSpaceNames(Document &document)
{
    std::vector<std::string> names;
    for (const QString &name : document.films().outputColorSpaces)
        names.push_back(name.toStdString());
    return names;
}

} // namespace

namespace exporttargets {

// Compares the absolute paths as text, so neither file has to exist and links are not followed.
// Ignoring case treats IMG.JPG and img.jpg as one file, as Windows does by default.
bool sameFile(const QString &a, const QString &b)
{
    return QFileInfo(a).absoluteFilePath().compare(QFileInfo(b).absoluteFilePath(), Qt::CaseInsensitive) == 0;
}

// Settles the name in a fixed order: the picture's own files, then a free name or policy 2, then
// policy 1, and the question for what is left. The own files come first so that not even policy 2
// puts the export over its source.
std::optional<QString> singleTarget(const QString &target, const QString &source, int policy,
                                    const std::function<std::optional<bool>(const QString &)> &askReplace)
{
    // The picture's own files, through a link or another spelling too, get
    // a name of their own rather than the question whether to replace them.
    if (sameFile(target, source) || !ownfiles::ownFileAt(target, source).isEmpty())
        return uniqueExportPath(target);
    if (!QFileInfo::exists(target) || policy == 2)
        return target;
    if (policy == 1)
        return uniqueExportPath(target);
    const std::optional<bool> replace = askReplace(target);
    if (!replace)
        return std::nullopt;
    return *replace ? target : uniqueExportPath(target);
}

// Take two pictures from different folders, both exported as IMG.jpg to one folder: the first gets
// that name, the second finds it in earlierTargets and is numbered, though nothing has been
// written yet. The caller has to add each result to earlierTargets before the next call.
QString batchTarget(const QString &target, int policy, const QStringList &earlierTargets,
                    const QStringList &sources)
{
    const auto inList = [](const QStringList &list, const QString &path) {
        for (const QString &entry : list)
            if (sameFile(entry, path))
                return true;
        return false;
    };
    // Earlier targets and sources are taken whatever the policy; a file merely on disk may be
    // overwritten under policy 2.
    const auto taken = [&](const QString &path) {
        return inList(earlierTargets, path) || inList(sources, path) ||
               (QFileInfo::exists(path) && policy != 2);
    };
    if (!taken(target))
        return target;
    // The extra check on disk matters under policy 2, where taken lets existing files pass: leave
    // to overwrite covers the plain name, not whatever file already has the numbered one.
    return uniqueExportPath(target,
                            [&](const QString &path) { return taken(path) || QFileInfo::exists(path); });
}

} // namespace exporttargets

// Reads the look of that picture, not of the open one, so a batch can name each file by its own
// film. A stock missing from the film list falls back to "film".
QString MainWindow::filmTextFor(const QString &path) const
{
    const Look look = document->lookFor(path);
    if (look.recipe.noFilm)
        return QStringLiteral("edit");
    const QString stock = QString::fromStdString(look.recipe.filmStock);
    for (const StockInfo &info : document->films().filming)
        if (info.stock == stock)
            return info.name;
    return QStringLiteral("film");
}

// Even a batch needs the open picture settled, with nothing pending, decoding or exporting,
// because the export dialog takes its colour space from that picture's look.
bool MainWindow::readyToExport() const
{
    return document->shown().has_value() && document->pendingFile().isEmpty() && !document->decodingNow() &&
           !document->exportRunning();
}

void MainWindow::selectExportFormat(int format)
{
    // findData gives -1 for a format the box does not list; the first entry is chosen then.
    const int index = exportFormatBox->findData(format);
    exportFormatBox->setCurrentIndex(index < 0 ? 0 : index);
}

bool MainWindow::makeExportFolder(const QString &folder)
{
    if (QDir().mkpath(folder))
        return true;
    QMessageBox::warning(
        this, QStringLiteral("Export"),
        QStringLiteral("Could not make the folder %1.").arg(QDir::toNativeSeparators(folder)),
        QMessageBox::Ok);
    return false;
}

void MainWindow::exportCurrent()
{
    if (mode == 1) {
        if (motionDocument->clipFile().isEmpty() || motionDocument->isExporting())
            return;
        QString file = QFileDialog::getSaveFileName(
            this, QStringLiteral("Export"),
            QFileInfo(motionDocument->clipFile()).dir().filePath(motionDocument->defaultExportName()),
            QStringLiteral("QuickTime movie (*.mov)"));
        if (file.isEmpty())
            return;
        if (!file.endsWith(QStringLiteral(".mov"), Qt::CaseInsensitive))
            file += QStringLiteral(".mov");
        // Canonical paths follow links, so the clip is recognised by another route too. The path
        // is empty for a file that does not exist yet, the usual case of a new name; the empty
        // check keeps that from matching a clip that has itself gone.
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (!canonical.isEmpty() && canonical == QFileInfo(motionDocument->clipFile()).canonicalFilePath()) {
            QMessageBox::warning(
                this, QStringLiteral("Export"),
                QStringLiteral("The export would replace the clip it is made from. Choose another name."),
                QMessageBox::Ok);
            return;
        }
        motionDocument->exportTo(file);
        return;
    }
    if (!readyToExport())
        return;
    const Recipe &recipe = document->currentLook().recipe;
    QString filmText = QStringLiteral("film");
    if (recipe.noFilm)
        filmText = QStringLiteral("edit");
    else if (const FilmStock *stock = document->currentFilmStock())
        filmText = stock->name;
    ExportDialog dialog(document->currentFile(), filmText, colorSpaceNames(*document),
                        recipe.outputColorSpace, exportFormatBox->currentData().toInt(), this);
    if (runExportDialog(dialog) != QDialog::Accepted)
        return;
    const ExportPlan plan = dialog.options();
    // The format box takes the dialog's choice right away, so it is kept even if the replace
    // question is cancelled.
    selectExportFormat(plan.options.format);
    if (!makeExportFolder(plan.folder))
        return;
    const std::optional<QString> target =
        exporttargets::singleTarget(plan.target, document->currentFile(), plan.existing,
                                    [this](const QString &path) { return askReplace(path); });
    if (!target)
        return;
    appSettings()->setValue(QStringLiteral("exportFolder"), QFileInfo(*target).absolutePath());
    // Set before the export starts, because exportFinished compares it with the path that comes
    // back. The empty text also clears a wish left from an earlier export.
    revealAfterExport = plan.reveal ? *target : QString();
    document->exportTo(*target, plan.options);
}

std::optional<bool> MainWindow::askReplace(const QString &target)
{
    if (replaceAnswer)
        return replaceAnswer(target);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Export"),
                    QStringLiteral("%1 already exists.").arg(QFileInfo(target).fileName()),
                    QMessageBox::NoButton, this);
    QPushButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton *keepBoth = box.addButton(QStringLiteral("Keep both"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(keepBoth);
    box.exec();
    if (box.clickedButton() == replace)
        return true;
    if (box.clickedButton() == keepBoth)
        return false;
    // Cancel and closing the box both end here, which calls the export off; false above only asks
    // for another name.
    return std::nullopt;
}

int MainWindow::runExportDialog(ExportDialog &dialog)
{
    return exportDialogRunner ? exportDialogRunner(dialog) : dialog.exec();
}

void MainWindow::exportPictures(const QStringList &files)
{
    if (files.size() < 2 || document->batchExportRunning() || !readyToExport())
        return;
    ExportDialog dialog(files.first(), filmTextFor(files.first()), colorSpaceNames(*document),
                        document->currentLook().recipe.outputColorSpace,
                        exportFormatBox->currentData().toInt(), this);
    dialog.setPictureCount(int(files.size()));
    if (runExportDialog(dialog) != QDialog::Accepted)
        return;
    // The format options and the reveal choice come from this one plan for the whole batch; the
    // loop below takes only folder, target and policy from each picture's own plan.
    const ExportPlan first = dialog.options();
    selectExportFormat(first.options.format);
    QStringList targets;
    std::vector<std::pair<QString, QString>> jobs;
    for (const QString &file : files) {
        // The job list grows by one each round, so the pictures are numbered 1, 2, 3 in list
        // order.
        const ExportPlan plan = dialog.optionsFor(file, filmTextFor(file), int(jobs.size()) + 1);
        // Stopping here exports nothing at all, as the batch is started only after the loop.
        if (!makeExportFolder(plan.folder))
            return;
        const QString target = exporttargets::batchTarget(plan.target, plan.existing, targets, files);
        targets.append(target);
        jobs.emplace_back(file, target);
    }
    appSettings()->setValue(QStringLiteral("exportFolder"), QFileInfo(jobs.front().second).absolutePath());
    openFolderWhenBatchDone = first.reveal;
    document->exportBatch(jobs, first.options);
}

void MainWindow::exportLutDialog()
{
    // Documents is the starting folder until a first LUT has been placed; the folder chosen below
    // is stored for the next time.
    const QString folder = appSettings()
                               ->value(QStringLiteral("lutFolder"),
                                       QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                               .toString();
    QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Export LUT"),
                                                QDir(folder).filePath(motionDocument->defaultLutName()),
                                                QStringLiteral("Cube LUT (*.cube)"));
    if (file.isEmpty())
        return;
    if (!file.endsWith(QStringLiteral(".cube"), Qt::CaseInsensitive))
        file += QStringLiteral(".cube");
    appSettings()->setValue(QStringLiteral("lutFolder"), QFileInfo(file).absolutePath());
    motionDocument->exportLUT(file);
}
