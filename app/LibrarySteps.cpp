// The test script's library steps: metadata writes and reads, renames and
// their undo, and the timed folder, open, filter and quick-preview steps.
// They change real files, so tests run them on copies only.

#include "app/AutomationIo.h"
#include "app/AutomationRun.h"
#include "app/ScriptStepGroups.h"
#include "automation/StepArguments.h"
#include "document/Document.h"
#include "io/QuickPreview.h"
#include "library/BatchRename.h"
#include "library/FactsDatabase.h"
#include "library/MetadataWriter.h"
#include "library/PictureInfo.h"
#include "platform/Jobs.h"
#include "platform/TestSwitches.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/MetadataEditor.h"
#include "ui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

namespace automation {

namespace {

QByteArray fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName().toUtf8();
}

int shownCountOf(const Filmstrip &strip)
{
    return int(strip.shownPaths().size());
}

} // namespace

// Writes the request's fields into the open picture's metadata, handing the writer the facts and
// stamp read just before as what the caller last saw. The two switches falsify that knowledge, so
// a script can bring about a conflict without a second program touching the file.
void metaWriteStep(AutomationState &state, const QString &argument)
{
    const QString path = state.document->currentFile();
    const MetaWrite request = metaWriteFrom(argument);
    const testswitches::Automation switches = testswitches::automation();
    const QString seenStamp = switches.stale ? QStringLiteral("stale") : library::stamp(path);
    library::Facts seen = library::factsFor(path);
    if (switches.beforeTitle)
        seen.title = *switches.beforeTitle;
    const metadata::MetadataWriteResult result =
        metadata::writeMetadata(path, request.fields, seen, seenStamp, request.force);
    writeOut(metaWriteLine(result.status, result.sidecarInstead, result.conflicts, result.message));
}

// Opens the metadata editor on the current picture, draws it to `path` and closes it. The editor
// is found among the visible top-level widgets once events have settled; if there is none, nothing
// is written.
void metaEditorStep(AutomationState &state, const QString &path)
{
    if (Filmstrip *strip = state.window->findChild<Filmstrip *>())
        strip->editMetadata(state.document->currentFile());
    settleEvents();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *editor = qobject_cast<MetadataEditor *>(widget);
        if (!editor || !editor->isVisible())
            continue;
        // A failed save is only recorded in the state, so that the editor is still dismissed below
        // and does not stay open over the next steps.
        if (!editor->grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            state.imageWriteFailed = true;
        }
        editor->reject();
    }
}

// Renames the files the strip lists, all but the open one, and reports both outcomes. `renamed`
// maps each old path to its new one; a path missing from it gets no "renamed" line.
void renameTestStep(AutomationState &state, const QString &pattern)
{
    QStringList paths;
    if (Filmstrip *strip = state.window->findChild<Filmstrip *>())
        paths = strip->listedFiles();
    paths.removeAll(state.document->currentFile());
    QStringList failures;
    const metadata::Renamed renamed = metadata::renameByPattern(paths, pattern, 1, &failures);
    QByteArray lines;
    // In the strip's order, so that the lines read the same on every run.
    for (const QString &old : paths)
        if (renamed.contains(old))
            lines += "renamed: " + fileNameOf(old) + " -> " + fileNameOf(renamed.value(old)) + '\n';
    for (const QString &failure : failures)
        lines += "rename failed: " + failure.toUtf8() + '\n';
    writeOut(lines);
}

void renameUndoStep(AutomationState &)
{
    // A scripted run shows no message box: what could not be put back goes
    // to standard error.
    QStringList failures;
    const metadata::Renamed undone = metadata::undoLastRename(&failures);
    for (const QString &failure : failures)
        writeErr("undo rename failed: " + failure.toUtf8() + '\n');
    writeOut("undone: " + QByteArray::number(undone.size()) + '\n');
}

// Lists are joined with bare commas, so a keyword that itself holds a comma reads like two.
void metaReadStep(AutomationState &state)
{
    const library::Facts f = library::factsFor(state.document->currentFile());
    const QChar comma(QLatin1Char(','));
    writeOut("meta-read: stars " + QByteArray::number(f.stars) + " label " + f.label.toUtf8() + " title [" +
             f.title.toUtf8() + "] caption [" + f.caption.toUtf8() + "] keywords [" +
             f.keywords.join(comma).toUtf8() + "] people [" + f.people.join(comma).toUtf8() + "] category [" +
             f.category.toUtf8() + "] city [" + f.city.toUtf8() + "] creator [" + f.creator.toUtf8() + "]\n");
}

// Times a folder change from three sides: how long setFolder blocks, when the shown count stops
// changing, and the longest stretch without a timer tick. The waiting is done in short slices of
// event handling, since the probe's ticks need the event loop.
void folderTimeStep(AutomationState &state, const QString &folder)
{
    Filmstrip *strip = state.window->findChild<Filmstrip *>();
    if (!strip) {
        writeOut("folder-time: no filmstrip\n");
        return;
    }
    // The worst gap between the 10 ms ticks shows how long the GUI thread froze.
    QElapsedTimer total, gap;
    total.start();
    gap.start();
    qint64 worstGap = 0, worstAt = 0;
    QTimer probe;
    probe.setInterval(10);
    // No tick can run while the thread is busy, so a block shows as a long gap at the next one:
    // with 40 ms of listing, 200 ms in setFolder and no events handled in between, the first gap
    // is at least 240 ms. worstAt is when the gap ended, not when it began.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 since = gap.restart();
        if (since > worstGap) {
            worstGap = since;
            worstAt = total.elapsed();
        }
    });
    probe.start();

    QElapsedTimer listing;
    listing.start();
    const int files = int(QDir(folder).entryList(QDir::Files, QDir::NoSort).size());
    char text[400];
    std::snprintf(text, sizeof text, "folder-time: before, %d busy pool threads, raw listing %d in %lld ms\n",
                  jobs::running(), files, (long long)listing.elapsed());
    writeOut(text);

    QElapsedTimer call;
    call.start();
    strip->setFolder(folder);
    const qint64 setFolderMs = call.elapsed();

    int count = -1;
    qint64 settledAt = 0;
    // Ends once the count has held still for over 3 s, or after 120 s in all. settledAt keeps the
    // last change and leaves the quiet time out: a last change at 800 ms ends the loop shortly
    // after 3800 ms but prints 800.
    while (total.elapsed() <= 120000 && !state.ended) {
        waitForEvents(5);
        const int now = shownCountOf(*strip);
        if (now != count) {
            count = now;
            settledAt = total.elapsed();
        } else if (total.elapsed() - settledAt > 3000) {
            break;
        }
    }
    probe.stop();
    std::snprintf(
        text, sizeof text,
        "folder-time: setFolder %lld ms, %d files settled at %lld ms, worst freeze %lld ms at %lld ms\n",
        (long long)setFolderMs, count, (long long)settledAt, (long long)worstGap, (long long)worstAt);
    writeOut(text);
}

// Measures two moments after doc.open: the first picture shown, which may be a kept preview, and
// the picture's own finished rendering. The second is polled for, since several conditions must
// hold at once.
void openTimeStep(AutomationState &state, const QString &argument)
{
    Document &doc = *state.document;
    const OpenTime request = openTimeFrom(argument);
    const QString wanted = QFileInfo(request.picture).absoluteFilePath();
    qint64 firstMs = -1;
    bool firstKept = false;
    QElapsedTimer clock;
    clock.start();
    // Connected before open(), so that a change emitted inside that call counts too; only the
    // first one is kept.
    const QMetaObject::Connection first =
        QObject::connect(&doc, &Document::imageChanged, QCoreApplication::instance(), [&] {
            if (firstMs < 0) {
                firstMs = clock.elapsed();
                firstKept = doc.keptPreviewShownNow();
            }
        });
    doc.open(wanted);
    qint64 ownMs = -1;
    while (clock.elapsed() <= 15000 && !state.ended) {
        waitForEvents(5);
        if (QFileInfo(doc.currentFile()).absoluteFilePath() == wanted && !doc.decodingNow() &&
            !doc.renderBusy() && !doc.keptPreviewShownNow() && !doc.image().isNull()) {
            ownMs = clock.elapsed();
            break;
        }
    }
    // The slot captures locals by reference while its context, the application object, outlives
    // this function: left connected, the next imageChanged would write into a dead frame.
    QObject::disconnect(first);
    char text[1200];
    if (ownMs < 0) {
        std::snprintf(text, sizeof text,
                      "open-time: not ready; file %s, decoding %d, rendering %d, stand-in %d, status %s\n",
                      qPrintable(doc.currentFile()), int(doc.decodingNow()), int(doc.renderBusy()),
                      int(doc.keptPreviewShownNow()), qPrintable(doc.status()));
        writeOut(text);
    }
    std::snprintf(text, sizeof text, "open-time %s: first picture %lld ms%s, its own %lld ms\n",
                  fileNameOf(wanted).constData(), (long long)firstMs, firstKept ? " (kept)" : "",
                  (long long)ownMs);
    writeOut(text);
    waitEvents(request.waitMs);
}

void stripFolderStep(AutomationState &state, const QString &folder)
{
    if (Filmstrip *strip = state.window->findChild<Filmstrip *>())
        strip->setFolder(folder);
    settleEvents();
}

void setRulesStep(AutomationState &state, const QString &argument)
{
    Filmstrip *strip = state.window->findChild<Filmstrip *>();
    if (!strip) {
        writeOut("rules: no filmstrip\n");
        return;
    }
    const QStringList rules = rulesFrom(argument);
    QElapsedTimer clock;
    clock.start();
    strip->setFilters(false, rules);
    int count = -1;
    qint64 lastChange = 0;
    char text[200];
    // A long filter can go a while without changing the count, so quiet alone does not end the
    // wait: the strip must also report nothing pending.
    while (clock.elapsed() <= 600000 && !state.ended) {
        waitForEvents(50);
        const int now = shownCountOf(*strip);
        if (now != count) {
            count = now;
            lastChange = clock.elapsed();
            std::snprintf(text, sizeof text, "  %6lld ms: %d shown\n", (long long)lastChange, count);
            writeOut(text);
        } else if (!strip->filterPending() && clock.elapsed() - lastChange > 1500) {
            break;
        }
    }
    writeOut("rules [" + rules.join(QStringLiteral(" ; ")).toUtf8() + "]: " + QByteArray::number(count) +
             " shown after " + QByteArray::number(lastChange) + " ms\n");
}

void quickBuildStep(AutomationState &state, const QString &folder)
{
    Document &doc = *state.document;
    QList<QString> pictures;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        if (thumbs::isPictureFile(info.fileName()))
            pictures.append(info.absoluteFilePath());
    QElapsedTimer clock;
    clock.start();
    doc.buildQuickPreviews(pictures);
    // The body runs before the first test, so a batch gets one round of events even if it does not
    // yet report itself running.
    do
        waitForEvents(50);
    while (doc.quickPreviewBatchRunning() && clock.elapsed() <= 300000 && !state.ended);
    // Counts the previews present now, so pictures that had one before the step are included.
    // These checks run before the clock is read for the report and add to its time.
    int have = 0;
    for (const QString &picture : pictures)
        have += hasQuickPreview(picture);
    char text[800];
    std::snprintf(text, sizeof text, "quick-build: %lld ms, %d of %d have one; %s\n",
                  (long long)clock.elapsed(), have, int(pictures.size()), qPrintable(doc.status()));
    writeOut(text);
}

// Fills in each line edit whose fieldKey property equals the key. With no match nothing changes,
// and the step still waits its 6 seconds.
void formSetStep(AutomationState &state, const QString &argument)
{
    const Assignment assignment = assignmentFrom(argument);
    for (QLineEdit *edit : state.window->findChildren<QLineEdit *>())
        if (edit->property("fieldKey").toString() == assignment.key) {
            edit->setText(assignment.value);
            // setText() does not emit editingFinished, the signal that Enter or a loss of focus
            // would give, so it is sent by hand.
            emit edit->editingFinished();
        }
    // Time for the metadata write the field starts.
    waitEvents(6000);
}

} // namespace automation
