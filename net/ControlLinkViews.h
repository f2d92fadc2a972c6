#pragma once
// What the control link sees of the editor: the Document and the develop
// panel through two small views, so the link stays free of widgets and tests
// put recording fakes in their place.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace controllink {

// One preset of the Document's list, as the link lists it.
struct PresetEntry {
    QString name;
    bool builtIn = false; // read from the program's own presets folder
    QString group;        // the user-library subfolder it lies in; empty for none
};

// The Document, as the link reads and drives it.
class EditorView {
public:
    virtual ~EditorView() = default;
    // The current Look is in RAW Edit (its Recipe has no film).
    virtual bool rawEdit() const = 0;
    // The open picture; empty when none is open.
    virtual QString openPath() const = 0;
    // The picture being opened; empty when none is.
    virtual QString pendingPath() const = 0;
    // The preset list as last loaded: the built-in presets first, then the user's.
    virtual QList<PresetEntry> presets() const = 0;
    // The group folders of the user's preset library, in their listing order.
    virtual QStringList userGroups() const = 0;
    // Reads the presets again (the Document reports a change after it).
    virtual void reloadPresets() = 0;
    // Applies the preset at this index of presets() to the open picture.
    virtual void applyPreset(qsizetype index) = 0;
};

// The develop panel's command handler: every command the link does not answer.
class PanelView {
public:
    virtual ~PanelView() = default;
    virtual QJsonObject handleCommand(const QJsonObject &request) = 0;
};

} // namespace controllink
