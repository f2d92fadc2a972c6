/*
 * Builds a Document around a ScriptedEngine and lets a test open a picture, edit its recipe and
 * read the undo steps. Test and engine share one EngineScript, which carries chosen results in and
 * the call log out. The waits run the event loop, so timers fire while a test blocks.
 */
#pragma once
// A Document on the scripted engine with fast timers and a mouse button the
// test holds, for the tests of the editing operations.

#include "ScriptedEngine.h"

#include "document/Document.h"

#include <QDir>
#include <QFile>
#include <QTest>

struct EditingRig {
    std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
    std::shared_ptr<bool> buttonDown = std::make_shared<bool>(false);
    std::unique_ptr<Document> doc;

    EditingRig()
    {
        Document::Platform platform;
        platform.primaryButtonDown = [down = buttonDown] { return *down; };
        platform.memory = [] { return std::optional<memstatus::SystemMemory>(); };
        Document::Timing t;
        t.decodeDebounce = 1;
        t.whiteBalanceDebounce = 5;
        t.whiteBalanceDragCheck = 5;
        t.dragPoll = 5;
        // At 100 s this outlasts the 5 s waits below.
        t.save = 100000;
        t.keepPreview = 100000;
        t.rerender = 5;
        auto s = script;
        doc = std::make_unique<Document>(
            makeAppData(), [s](const AppData &) { return std::make_unique<ScriptedEngine>(s); }, platform, t);
        doc->editHistory().pressed = [down = buttonDown] { return *down; };
    }
    ~EditingRig()
    {
        // An engine call blocked on a gate holds the render thread, so the permits come before the
        // Document is destroyed.
        script->renderGate.release(100);
        script->decodeGate.release(100);
        script->loadGate.release(100);
        doc.reset();
    }

    bool idle()
    {
        return QTest::qWaitFor(
            [&] {
                return !doc->decodingNow() && !doc->renderBusy() && doc->pendingFile().isEmpty() &&
                       !doc->editHistory().stepOpen();
            },
            5000);
    }
    bool openAndSettle(const QString &path)
    {
        doc->open(path);
        // Each wait has its own 5 s, so a call can take about 10 s before it returns false.
        return QTest::qWaitFor([&] { return doc->currentFile() == path && !doc->isLoading(); }, 5000) &&
               idle();
    }
    std::size_t steps() const { return doc->editHistory().undoList().size(); }
    std::string lastLabel() const
    {
        const auto &undo = doc->editHistory().undoList();
        return undo.empty() ? std::string() : undo.back().label;
    }
    void edit(const std::function<void(Recipe &)> &change)
    {
        // Changed as a copy, so the Document meets the new recipe only in setRecipe().
        Recipe r = doc->currentLook().recipe;
        change(r);
        doc->setRecipe(r);
    }
};

inline QString makePictureFile(const QDir &dir, const QString &name)
{
    dir.mkpath(".");
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The scripted decode goes by the file name and never reads these bytes.
    f.write("raw");
    return path;
}
