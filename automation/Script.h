#pragma once
// The test script of HALVEX_TEST_KEYS: entries split at every "," (empty
// entries kept), each matched against the step names in a fixed order.

#include <QString>
#include <QStringList>

namespace automation {

enum class Step {
    Upright,        // "upright-"
    Press,          // "press-"
    SaveFull,       // "save-full="
    BrowseWait,     // "browse-wait"
    BrowseForget,   // "browse-forget"
    MetaWrite,      // "meta-write="
    MetaEditor,     // "meta-editor="
    RenameTest,     // "rename-test="
    SaveFilmicBox,  // "save-filmic-box="
    Highlights,     // "highlights="
    FilmicFill,     // "filmic-fill="
    SaveShown,      // "save-shown="
    Film,           // "film="
    Click,          // "click="
    SavePopups,     // "save-popups="
    FolderTime,     // "folder-time="
    OpenTime,       // "open-time="
    StripFolder,    // "strip-folder="
    SetRules,       // "set-rules="
    FormSet,        // "form-set="
    QuickBuild,     // "quick-build="
    OpenSection,    // "open-section="
    RotateDrag,     // "rotate-drag"
    MixerClose,     // "mixer-close"
    PickerClose,    // "picker-close"
    HoverSweep,     // "hover-sweep="
    PreviewPreset,  // "preview-preset="
    RenameUndo,     // "rename-undo"
    MetaRead,       // "meta-read"
    FiltersOpen,    // "filters-open" (a prefix)
    SavePopup,      // "save-popup="
    PopupType,      // "popup-type="
    Pause,          // "pause"
    OrvikPath,      // "orvik-path"
    UpdateCheck,    // "update-check"
    UpdateDownload, // "update-download"
    FocusTools,     // "focus-tools"
    FloatStrip,     // "float-strip"
    DockStrip,      // "dock-strip"
    KeySequence,    // any other entry
};

struct ScriptEntry {
    Step step = Step::KeySequence;
    QString argument; // the rest after a prefix name; the whole entry for a key sequence
};

// The script's entries, empty ones kept ("a,,b" is three entries; an empty
// script is one empty entry, a key sequence that matches no action).
QStringList splitScript(const QString &script);

// The first step name, in table order, that the entry matches: a name
// ending in "=" or "-" (and "filters-open") by prefix, the others whole.
// Case-sensitive.
ScriptEntry matchEntry(const QString &entry);

// The step's name as the script writes it ("" for a key sequence).
QString stepName(Step step);

} // namespace automation
