#pragma once
// A canvas over the real Document on the scripted engine, hosted in a plain
// top-level widget. Renders give the display image size the test chose and
// the geometry map of the recipe (the whole turned picture while cropping),
// for the scripted picture of 300 x 200 pixels.

#include "../../document/DocumentRig.h"

#include "recipe/GeometryMap.h"
#include "ui/canvas/Canvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

struct CanvasRig {
    struct Options {
        QSize widget{1056, 656};
        QSize image{1000, 500};
        bool identityMap = true; // geometry maps only for the tests that ask
        testswitches::Canvas switches;
        bool fromEnvironment = false; // read the switches as the program does
    };

    // Pictures of a folder of their own, so no edits file of another test applies.
    QTemporaryDir pictures;
    DocumentRig rig{rigOptions(pictures)};
    std::shared_ptr<QSize> image = std::make_shared<QSize>();
    std::shared_ptr<QRgb> fill = std::make_shared<QRgb>(qRgb(120, 120, 120));
    std::shared_ptr<bool> withMap = std::make_shared<bool>(false);
    std::shared_ptr<bool> alt = std::make_shared<bool>(false);
    QWidget host;
    Canvas *canvas = nullptr;

    CanvasRig() : CanvasRig(Options{}) {}
    explicit CanvasRig(Options o)
    {
        *image = o.image;
        *withMap = !o.identityMap;
        rig.script->shapeRender = [image = image, fill = fill,
                                   withMap = withMap](RenderResult &r, const Recipe &recipe, bool cropping) {
            r.image = QImage(*image, QImage::Format_RGB32);
            r.image.fill(*fill);
            if (*withMap || cropping || !recipe.frameGeometry.isDefault()) {
                GeometryMap map(recipe.frameGeometry, 300, 200, cropping);
                r.geometry = map;
            } else {
                r.geometry = GeometryMap(FrameGeometry{}, 300, 200, false);
            }
        };
        Canvas::Platform platform;
        platform.primaryButtonDown = [down = rig.buttonDown] { return *down; };
        platform.keyboardModifiers = [alt = alt] { return *alt ? Qt::AltModifier : Qt::NoModifier; };
        canvas = o.fromEnvironment ? new Canvas(*rig.doc, &host)
                                   : new Canvas(*rig.doc, platform, o.switches, &host);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(canvas);
        host.resize(o.widget);
        host.show();
        host.activateWindow();
        if (!QTest::qWaitForWindowActive(&host))
            qWarning("the canvas's window did not become active");
    }

    Document &doc() { return *rig.doc; }
    bool open(const QString &name = QStringLiteral("picture.raw")) { return rig.open(name) && rig.idle(); }
    // Waits for a new render of the current picture.
    bool rerender()
    {
        rig.doc->scheduleRender();
        return QTest::qWaitFor([&] { return !rig.doc->renderBusy(); }, 5000);
    }

    void press(QPointF at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        send(QEvent::MouseButtonPress, at, button, button, mods);
    }
    void move(QPointF at, Qt::MouseButtons buttons = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        send(QEvent::MouseMove, at, Qt::NoButton, buttons, mods);
    }
    void release(QPointF at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        send(QEvent::MouseButtonRelease, at, button, Qt::NoButton, mods);
    }
    void doubleClick(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonDblClick, at, button, button, {});
    }
    void wheel(QPointF at, int delta)
    {
        QWheelEvent e(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &e);
    }
    // Paints the canvas once (as the screen would) and returns the picture.
    QImage paint()
    {
        QImage out(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        canvas->render(&out);
        return out;
    }

private:
    static DocumentRig::Options rigOptions(const QTemporaryDir &folder)
    {
        DocumentRig::Options o;
        o.pictures = folder.path();
        return o;
    }
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods)
    {
        QMouseEvent e(type, at, canvas->mapToGlobal(at), button, buttons, mods);
        QApplication::sendEvent(canvas, &e);
    }
};
