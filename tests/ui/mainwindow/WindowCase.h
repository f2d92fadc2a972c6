#pragma once
// What the offscreen window tests share: folders and settings of their own,
// one window per case made on first use, and the ways a person picks a menu
// entry or finds a control by its text.

#include "WindowRig.h"

#include "../../document/IsolatedFolders.h"
#include "../dialogs/DialogDriver.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// The base of each subject's test class, which declares the slots
// initTestCase (calling startCase), init (forgetWindowSettings) and cleanup
// (endCase).
class WindowCase : public QObject {
protected:
    void startCase()
    {
        QVERIFY(root.isValid());
        isolateFolders(root.path());
        qputenv("HALVEX_PRESETS_DIR", QDir(root.path()).filePath("presets").toUtf8());
    }
    void endCase() { rig.reset(); }

    // Nothing on PATH while it lives: no program can be started.
    struct NothingOnPath {
        QTemporaryDir empty;
        QByteArray was = qgetenv("PATH");
        NothingOnPath() { qputenv("PATH", empty.path().toUtf8()); }
        ~NothingOnPath() { qputenv("PATH", was); }
    };
    // Picks the entry of the next popup menu that opens, as a person does.
    static void chooseInNextMenu(const QString &entry)
    {
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, entry] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            timer->stop();
            timer->deleteLater();
            for (QAction *action : menu->actions())
                if (action->text() == entry) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            menu->close();
        });
        timer->start(10);
    }
    template <typename T> static T *buttonIn(QWidget *in, const char *text)
    {
        for (T *b : in->findChildren<T *>())
            if (b->text() == QString::fromUtf8(text))
                return b;
        return nullptr;
    }
    static QLabel *labelIn(QWidget *in, const char *text)
    {
        for (QLabel *l : in->findChildren<QLabel *>())
            if (l->text() == QString::fromUtf8(text))
                return l;
        return nullptr;
    }
    // The case's window, shown, made on first use and closed by endCase.
    MainWindow &window()
    {
        if (!rig) {
            rig = std::make_unique<WindowRig>(root.path());
            rig->show();
        }
        return *rig->window;
    }
    QTemporaryDir root;
    std::unique_ptr<WindowRig> rig;
};
