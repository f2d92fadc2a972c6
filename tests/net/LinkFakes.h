#pragma once
// Recording stand-ins for the editor and the develop panel behind a control
// link under test.

#include "net/ControlLink.h"
#include "net/ControlLinkViews.h"

#include <QJsonObject>

struct FakeEditor : controllink::EditorView {
    bool raw = false;
    QString open = QStringLiteral("/pictures/a.nef");
    QString pending;
    QList<controllink::PresetEntry> list;
    QStringList groups;
    int reloads = 0;
    QList<qsizetype> applied;

    bool rawEdit() const override { return raw; }
    QString openPath() const override { return open; }
    QString pendingPath() const override { return pending; }
    QList<controllink::PresetEntry> presets() const override { return list; }
    QStringList userGroups() const override { return groups; }
    void reloadPresets() override { ++reloads; }
    void applyPreset(qsizetype index) override { applied.append(index); }
};

struct FakePanel : controllink::PanelView {
    QList<QJsonObject> requests;
    qsizetype padding = 0; // the size of a filler member, for large replies
    QJsonObject handleCommand(const QJsonObject &request) override
    {
        requests.append(request);
        QJsonObject reply{{"error", "no such control"}, {"id", "from the panel"}};
        if (padding > 0)
            reply.insert("padding", QString(padding, QLatin1Char('x')));
        return reply;
    }
};

// A link on a port the system picks, so that no other program or test run
// holding the fixed port can get in the way.
inline ControlLink::Setup anyPort()
{
    ControlLink::Setup setup;
    setup.port = 0;
    return setup;
}
