#pragma once
// The control link's panel commands, answered from the develop panel's live
// widgets. Every change goes through the control widget itself, so it takes
// the road of a user's drag or click.
#include "ui/inspector/ControlLookup.h"

#include <QJsonObject>

#include <functional>

class Document;
class QTabBar;

namespace panelcommands {

// What the commands reach of the panel.
struct Panel {
    const QWidget *column = nullptr; // the widget holding the sections
    Document *document = nullptr;
    QTabBar *tabBar = nullptr;
    std::function<void(QWidget *)> scrollTo; // brings a section into view
};

// One control's kind, value and range as a reply describes it.
QJsonObject describeControl(const QString &sectionKey, const NamedControl &control);
// The reply to one request; an unknown control is {"error": "no such control"}.
QJsonObject handle(const Panel &panel, const QJsonObject &request);

} // namespace panelcommands
