#pragma once
// A Document on the scripted engine for the tests of whole-look operations
// (presets, paste, randomize, snapshots, settings sync), with helpers to give
// a look local work of its own.

#include "ScriptedEngine.h"

#include "document/Document.h"

#include <QDir>
#include <QFile>
#include <QTest>

struct WholeLookRig {
    std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
    std::unique_ptr<Document> doc;

    explicit WholeLookRig(AppData appData = makeAppData())
    {
        Document::Platform platform;
        platform.primaryButtonDown = [] { return false; };
        platform.memory = [] { return std::optional<memstatus::SystemMemory>(); };
        Document::Timing t;
        t.decodeDebounce = 1;
        t.whiteBalanceDebounce = 5;
        t.whiteBalanceDragCheck = 5;
        t.dragPoll = 5;
        t.save = 100000; // saves are tested through explicit calls
        t.keepPreview = 100000;
        t.rerender = 5;
        auto s = script;
        doc = std::make_unique<Document>(
            appData, [s](const AppData &) { return std::make_unique<ScriptedEngine>(s); }, platform, t);
        doc->editHistory().pressed = [] { return false; };
        // New pictures open in Film Edit on the first-run film.
        doc->setNewPicturesFilmEdit(true);
    }
    ~WholeLookRig()
    {
        script->renderGate.release(100);
        doc.reset();
    }

    bool openAndSettle(const QString &path)
    {
        doc->open(path);
        return QTest::qWaitFor(
            [&] { return doc->currentFile() == path && !doc->isLoading() && !doc->renderBusy(); }, 5000);
    }
    // An edit made and committed as its own step.
    void edit(const Recipe &r)
    {
        doc->setRecipe(r);
        doc->editHistory().commit();
    }
    std::size_t steps() const { return doc->editHistory().undoList().size(); }
    std::string newestLabel() const
    {
        const auto &u = doc->editHistory().undoList();
        return u.empty() ? std::string() : u.back().label;
    }
};

inline QString makePicture(const QDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("raw");
    return path;
}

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
