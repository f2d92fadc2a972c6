#pragma once
// The main window on the Document over the scripted engine, with settings
// and folders of the test's own.

#include "../../document/DocumentRig.h"
#include "motion/MotionDocument.h"
#include "platform/AppSettings.h"
#include "ui/mainwindow/MainWindow.h"

#include <memory>

// Every key the window reads or writes, removed so each case starts as a first start.
inline void forgetWindowSettings()
{
    AppSettings *s = appSettings();
    for (const char *key :
         {"windowGeometry",  "dockState",      "foldersWidth",     "toolsWidth",     "foldersShown",
          "toolsShown",      "filmstripShown", "canvasBackground", "exportFormat",   "mode",
          "ratingsRefresh",  "lastFile",       "filmstripFolder",  "crop/guides",    "crop/guidesAlways",
          "delete/askTwice", "shortcuts",      "exportFolder",     "superScaleKind", "denoiseAmount"})
        s->remove(QString::fromLatin1(key));
}

struct WindowRig {
    explicit WindowRig(const QString &pictures)
    {
        DocumentRig::Options options;
        options.pictures = pictures;
        rig = std::make_unique<DocumentRig>(options);
        motion = std::make_unique<MotionDocument>(makeAppData());
        window = std::make_unique<MainWindow>(*rig->doc, *motion, nullptr, MainWindow::Progress());
    }
    ~WindowRig()
    {
        window.reset();
        motion.reset();
        rig.reset();
    }
    // Shows the window and lets the queued start-up steps run.
    bool show()
    {
        window->show();
        const bool exposed = QTest::qWaitForWindowExposed(window.get());
        QTest::qWait(0);
        return exposed;
    }
    Document &doc() { return *rig->doc; }

    std::unique_ptr<DocumentRig> rig;
    std::unique_ptr<MotionDocument> motion;
    std::unique_ptr<MainWindow> window;
};
