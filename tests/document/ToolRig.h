#pragma once
// A Document on the scripted engine for the tool tests (crop and geometry,
// masks, spots and dust): a temporary data folder, pictures to open, and
// waits for the render thread to drain.

#include "ScriptedEngine.h"

#include "document/Document.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

struct ToolRig {
    std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
    std::shared_ptr<bool> buttonDown = std::make_shared<bool>(false);
    std::unique_ptr<Document> doc;
    QDir folder;

    explicit ToolRig(const QString &pictures) : folder(pictures)
    {
        folder.mkpath(QStringLiteral("."));
        Document::Platform platform;
        platform.primaryButtonDown = [down = buttonDown] { return *down; };
        platform.memory = [] { return std::optional<memstatus::SystemMemory>(); };
        Document::Timing t;
        t.decodeDebounce = 1;
        t.whiteBalanceDebounce = 5;
        t.whiteBalanceDragCheck = 5;
        t.dragPoll = 5;
        t.save = 5;
        t.keepPreview = 100000;
        t.rerender = 5;
        auto s = script;
        doc = std::make_unique<Document>(
            makeAppData(), [s](const AppData &) { return std::make_unique<ScriptedEngine>(s); }, platform, t);
        doc->editHistory().pressed = [down = buttonDown] { return *down; };
    }
    ~ToolRig()
    {
        script->renderGate.release(100);
        script->analysisGate.release(100);
        doc.reset();
    }

    QString picture(const QString &name)
    {
        const QString path = folder.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("raw");
        return path;
    }
    // Opens a picture (made when missing) and waits for its first render.
    bool open(const QString &name)
    {
        const QString path = picture(name);
        doc->open(path);
        return QTest::qWaitFor(
            [&] { return doc->currentFile() == path && !doc->isLoading() && !doc->renderBusy(); }, 5000);
    }
    // Waits until every task queued so far and its completion have run: a
    // render queued behind them answers after their completions.
    bool drain()
    {
        doc->scheduleRender();
        return QTest::qWaitFor([&] { return !doc->renderBusy(); }, 5000);
    }
    // Opens another picture so that the tasks `request` posts for the picture
    // still on screen run only after the new one loaded: its decode waits,
    // a dust search holds the render thread while the load is queued, then
    // `request` runs. True when the engine saw `call` after the load.
    bool switchBehind(const QString &name, const std::function<void()> &request, const QString &call)
    {
        const QString path = picture(name);
        const QString old = doc->currentFile();
        {
            QMutexLocker l(&script->lock);
            script->holdDecodeOf = name;
            script->holdAnalyses = true;
        }
        doc->open(path);
        if (!QTest::qWaitFor([&] { return script->calls().contains("decode " + name); }, 5000))
            return false;
        doc->detectDust(50);
        {
            QMutexLocker l(&script->lock);
            script->holdDecodeOf.clear();
        }
        script->decodeGate.release(1);
        auto kept = [&] {
            for (const auto &k : doc->keptDecodeList())
                if (k.key.path == path)
                    return true;
            return false;
        };
        if (!QTest::qWaitFor([&] { return script->calls().contains("findDust without sources") && kept(); },
                             5000))
            return false;
        if (doc->currentFile() != old)
            return false;
        request();
        {
            QMutexLocker l(&script->lock);
            script->holdAnalyses = false;
        }
        script->analysisGate.release(100);
        if (!QTest::qWaitFor([&] { return doc->currentFile() == path && !doc->isLoading(); }, 5000) ||
            !drain())
            return false;
        const QStringList calls = script->calls();
        const int load = calls.indexOf("load " + name);
        int seen = -1;
        for (int i = 0; i < calls.size(); ++i)
            if (calls[i].startsWith(call))
                seen = i;
        return load >= 0 && seen > load;
    }
    const Recipe &recipe() const { return doc->currentLook().recipe; }
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (const auto &e : doc->editHistory().undoList())
            out.push_back(e.label);
        return out;
    }
};
