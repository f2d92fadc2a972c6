#pragma once
// A Document on the scripted engine for the Document's tests: fast timers, a
// mouse button the test holds, a folder for pictures to open, and waits for
// the render thread to drain.

#include "ScriptedEngine.h"

#include "document/Document.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>

// A step done to a Document, as a column of a table of cases.
Q_DECLARE_METATYPE(std::function<void(Document &)>)

// An empty stand-in picture file; the folder is made when missing.
inline QString makePictureFile(const QDir &dir, const QString &name)
{
    dir.mkpath(QStringLiteral("."));
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("raw");
    return path;
}

struct DocumentRig {
    struct Options {
        AppData appData = makeAppData();
        // Where picture() and open() make their files.
        QString pictures = QDir::tempPath();
        // Saves are tested through explicit calls unless a test shortens this.
        int saveMs = 100000;
        // New pictures open in Film Edit on the first-run film.
        bool newPicturesFilmEdit = false;
        // Further changes to the timers.
        std::function<void(Document::Timing &)> timing;
    };

    std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
    std::shared_ptr<bool> buttonDown = std::make_shared<bool>(false);
    std::unique_ptr<Document> doc;
    QDir folder;

    DocumentRig() : DocumentRig(Options{}) {}
    explicit DocumentRig(Options o) : folder(o.pictures)
    {
        Document::Platform platform;
        platform.primaryButtonDown = [down = buttonDown] { return *down; };
        platform.memory = [] { return std::optional<memstatus::SystemMemory>(); };
        platform.preloadMosaic = [s = script](const std::string &path, const DecodeOptions &) {
            s->record(QStringLiteral("preload %1").arg(QFileInfo(QString::fromStdString(path)).fileName()));
        };
        Document::Timing t;
        t.decodeDebounce = 1;
        t.whiteBalanceDebounce = 5;
        t.whiteBalanceDragCheck = 5;
        t.dragPoll = 5;
        t.save = o.saveMs;
        t.keepPreview = 100000;
        t.rerender = 5;
        if (o.timing)
            o.timing(t);
        auto s = script;
        doc = std::make_unique<Document>(
            o.appData, [s](const AppData &) { return std::make_unique<ScriptedEngine>(s); }, platform, t);
        doc->editHistory().pressed = [down = buttonDown] { return *down; };
        if (o.newPicturesFilmEdit)
            doc->setNewPicturesFilmEdit(true);
    }
    ~DocumentRig()
    {
        script->renderGate.release(100);
        script->decodeGate.release(100);
        script->loadGate.release(100);
        script->analysisGate.release(100);
        doc.reset();
    }

    QString picture(const QString &name) { return makePictureFile(folder, name); }

    bool idle()
    {
        return QTest::qWaitFor(
            [&] {
                return !doc->decodingNow() && !doc->renderBusy() && doc->pendingFile().isEmpty() &&
                       !doc->editHistory().stepOpen();
            },
            5000);
    }
    // Opens a picture of the folder (made when missing) and waits for its first render.
    bool open(const QString &name)
    {
        const QString path = picture(name);
        doc->open(path);
        return QTest::qWaitFor(
            [&] { return doc->currentFile() == path && !doc->isLoading() && !doc->renderBusy(); }, 5000);
    }
    // Opens the file and waits until the Document is idle.
    bool openAndSettle(const QString &path)
    {
        doc->open(path);
        return QTest::qWaitFor([&] { return doc->currentFile() == path && !doc->isLoading(); }, 5000) &&
               idle();
    }
    // Waits until every task queued so far and its completion have run: a
    // render queued behind them answers after their completions.
    bool drain()
    {
        doc->scheduleRender();
        return QTest::qWaitFor([&] { return !doc->renderBusy(); }, 5000);
    }

    // An edit of the current recipe, left to the history's own step rules.
    void edit(const std::function<void(Recipe &)> &change)
    {
        Recipe r = doc->currentLook().recipe;
        change(r);
        doc->setRecipe(r);
    }
    // An edit made and committed as its own step.
    void commitEdit(const Recipe &r)
    {
        doc->setRecipe(r);
        doc->editHistory().commit();
    }
    const Recipe &recipe() const { return doc->currentLook().recipe; }
    std::size_t steps() const { return doc->editHistory().undoList().size(); }
    std::string lastLabel() const
    {
        const auto &undo = doc->editHistory().undoList();
        return undo.empty() ? std::string() : undo.back().label;
    }
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (const auto &e : doc->editHistory().undoList())
            out.push_back(e.label);
        return out;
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
};

// A recipe with a mask, a gradient, a crop and a spot of its own.
inline Recipe withLocalWork(Recipe r, const std::string &tag, double spotX)
{
    LocalMask m;
    m.id = "MASK-" + tag;
    m.name = "Mask " + tag;
    m.points = {PointD{0.1, 0.1}, PointD{0.4, 0.1}, PointD{0.4, 0.4}};
    r.masks = {m};
    ExposureGradient g;
    g.id = "GRAD-" + tag;
    r.exposureGradients = {g};
    r.frameGeometry.crop = NormalizedRect{0.1, 0.1, spotX, 0.5};
    r.geometryActive = true;
    Spot s;
    s.x = spotX;
    s.sx = spotX + 0.1;
    r.spots = {s};
    return r;
}
