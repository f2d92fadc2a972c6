#include "automation/Script.h"

#include <array>

namespace automation {

namespace {

struct Name {
    Step step;
    const char *text;
    bool prefix;
};

// The table order decides: "save-popups=" comes before "save-popup=", so an
// entry of the first is never taken as the second.
constexpr std::array<Name, 39> kNames{{
    {Step::Upright, "upright-", true},
    {Step::Press, "press-", true},
    {Step::SaveFull, "save-full=", true},
    {Step::BrowseWait, "browse-wait", false},
    {Step::BrowseForget, "browse-forget", false},
    {Step::MetaWrite, "meta-write=", true},
    {Step::MetaEditor, "meta-editor=", true},
    {Step::RenameTest, "rename-test=", true},
    {Step::SaveFilmicBox, "save-filmic-box=", true},
    {Step::Highlights, "highlights=", true},
    {Step::FilmicFill, "filmic-fill=", true},
    {Step::SaveShown, "save-shown=", true},
    {Step::Film, "film=", true},
    {Step::Click, "click=", true},
    {Step::SavePopups, "save-popups=", true},
    {Step::FolderTime, "folder-time=", true},
    {Step::OpenTime, "open-time=", true},
    {Step::StripFolder, "strip-folder=", true},
    {Step::SetRules, "set-rules=", true},
    {Step::FormSet, "form-set=", true},
    {Step::QuickBuild, "quick-build=", true},
    {Step::OpenSection, "open-section=", true},
    {Step::RotateDrag, "rotate-drag", false},
    {Step::MixerClose, "mixer-close", false},
    {Step::PickerClose, "picker-close", false},
    {Step::HoverSweep, "hover-sweep=", true},
    {Step::PreviewPreset, "preview-preset=", true},
    {Step::RenameUndo, "rename-undo", false},
    {Step::MetaRead, "meta-read", false},
    {Step::FiltersOpen, "filters-open", true},
    {Step::SavePopup, "save-popup=", true},
    {Step::PopupType, "popup-type=", true},
    {Step::Pause, "pause", false},
    {Step::OrvikPath, "orvik-path", false},
    {Step::UpdateCheck, "update-check", false},
    {Step::UpdateDownload, "update-download", false},
    {Step::FocusTools, "focus-tools", false},
    {Step::FloatStrip, "float-strip", false},
    {Step::DockStrip, "dock-strip", false},
}};

} // namespace

QStringList splitScript(const QString &script)
{
    return script.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

ScriptEntry matchEntry(const QString &entry)
{
    for (const Name &name : kNames) {
        const QLatin1String text(name.text);
        if (name.prefix ? entry.startsWith(text) : entry == text)
            return {name.step, name.prefix ? entry.mid(text.size()) : QString()};
    }
    return {Step::KeySequence, entry};
}

QString stepName(Step step)
{
    for (const Name &name : kNames)
        if (name.step == step)
            return QLatin1String(name.text);
    return {};
}

} // namespace automation
