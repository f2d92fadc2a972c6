// Whole looks put onto the open picture: presets and their hover previews,
// copy and paste of settings, and the Randomize commands. Each change of the
// picture is one labelled step; a hover preview makes none.

#include "document/Document.h"
#include "platform/TestSwitches.h"

#include "document/InstalledLooks.h"
#include "document/NewPictures.h"
#include "film/FilmSwitch.h"
#include "library/PresetApply.h"
#include "platform/AppSettings.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeJson.h"
#include "recipe/RecipeParts.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

bool listed(const std::vector<StockInfo> &entries, const std::string &id)
{
    const QString wanted = QString::fromStdString(id);
    return std::any_of(entries.begin(), entries.end(), [&](const StockInfo &e) { return e.stock == wanted; });
}

// A look from elsewhere goes on with the film route its film is chosen with,
// so a slide printed on colour paper never shows up inverted.
Look routed(Look l, FilmPack &pack)
{
    l.recipe = withChosenFilmRoute(l.recipe, pack);
    return l;
}

} // namespace

std::vector<presets::Preset> Document::loadPresets() const
{
    const std::vector<presets::Preset> user = presetLibrary.presets();
    std::vector<presets::Preset> all;
    if (!appData.presets.isEmpty()) {
        for (presets::Preset &p : presets::PresetLibrary(appData.presets).presets()) {
            const bool replaced = std::any_of(user.begin(), user.end(),
                                              [&](const presets::Preset &u) { return u.name == p.name; });
            if (replaced)
                continue;
            p.builtIn = true;
            all.push_back(std::move(p));
        }
    }
    all.insert(all.end(), user.begin(), user.end());
    return all;
}

const std::vector<presets::Preset> &Document::presetList() const
{
    if (!presets)
        presets = loadPresets();
    return *presets;
}

void Document::reloadPresets()
{
    presets = loadPresets();
    ++presetGeneration;
    announce(Area::Look);
}

void Document::savePreset(const QString &name, const QStringList &parts, const QString &group)
{
    const QString trimmed = name.trimmed();
    if (currentPath.isEmpty() || !pendingPath.isEmpty() || trimmed.isEmpty())
        return;
    presets::Preset preset;
    preset.name = trimmed;
    preset.look = look;
    if (std::size_t(parts.size()) < recipeParts().size())
        preset.parts = parts;
    preset.group = group.trimmed();
    try {
        presetLibrary.save(preset);
    } catch (const std::exception &x) {
        errorText =
            QStringLiteral("Could not save the preset %1: %2").arg(trimmed, QString::fromUtf8(x.what()));
    }
    reloadPresets();
}

void Document::movePreset(const QString &name, const QString &group)
{
    try {
        presetLibrary.moveToGroup(name, group);
    } catch (const std::exception &x) {
        errorText = QStringLiteral("Could not move the preset %1: %2").arg(name, QString::fromUtf8(x.what()));
    }
    reloadPresets();
}

void Document::deletePreset(const QString &name)
{
    try {
        presetLibrary.remove(name);
    } catch (const std::exception &x) {
        errorText =
            QStringLiteral("Could not delete the preset %1: %2").arg(name, QString::fromUtf8(x.what()));
    }
    reloadPresets();
}

QString Document::presetsFolder() const
{
    return presetLibrary.folder();
}

bool Document::hoverPreviewEnabled() const
{
    return appSettings()->value(QStringLiteral("presets/hoverPreview"), false).toBool();
}

void Document::setHoverPreviewEnabled(bool on)
{
    appSettings()->setValue(QStringLiteral("presets/hoverPreview"), on);
}

bool Document::presetStocksKnown(const presets::Preset &preset, const Look &onto) const
{
    // Only the stocks the preset brings count: a partial preset that leaves
    // the film alone is not refused for the film its file happens to name.
    const Recipe result = presets::applyPresetToLook(preset, onto).recipe;
    const Recipe &now = onto.recipe;
    const bool film = result.filmStock == now.filmStock || listed(filmPack->filming, result.filmStock);
    const bool paper = result.printStock == now.printStock || listed(filmPack->printing, result.printStock);
    return film && paper;
}

bool Document::refusedOverBudgets(const Look &next)
{
    const std::vector<std::string> cuts = installedlooks::newCuts(next, look);
    if (cuts.empty()) {
        clearEditLimit();
        return false;
    }
    // Said in the window's words where the current edit's recipe names the
    // cut; a cut only the other edit's recipe makes keeps the reader's line.
    const editrefusal::Refusal why = editrefusal::of(next.recipe);
    limitText = why.text.isEmpty() ? notDoneLine(cuts) : why.text;
    limitOf = why.text.isEmpty() ? editrefusal::Of::Other : why.of;
    announce(Area::Look);
    return true;
}

bool Document::applyLookKeepingLocal(const Look &l)
{
    // The picture's own local work stays with the edit it was made in.
    const Look next = installedlooks::keepingLocalWork(l, look);
    if (refusedOverBudgets(next))
        return false;
    edited();
    restoringLook = true;
    look = next;
    restoringLook = false;
    syncSource();
    scheduleRender();
    announce(Area::Look);
    return true;
}

bool Document::installWholeLook(const Look &l)
{
    if (refusedOverBudgets(l))
        return false;
    showBefore = false;
    edited();
    restoringLook = true;
    look.recipe = l.recipe;
    look.customTint = l.customTint;
    look.whiteBalance = l.whiteBalance;
    look.customTemperature = l.customTemperature;
    look.otherMode = l.otherMode;
    restoringLook = false;
    syncSource();
    scheduleRender();
    announce(Area::Look);
    return true;
}

void Document::showHoverPreview(const presets::Preset &preset)
{
    if (testswitches::hoverLog()) {
        std::printf("hover: show %s\n", preset.name.toLocal8Bit().constData());
        std::fflush(stdout);
    }
    if (currentPath.isEmpty() || !pendingPath.isEmpty())
        return;
    const Look &real = hoverPreviewActive ? heldLook : look;
    // A preview switches no mode and brings no missing stock: a preset that
    // cannot be shown as it would be applied shows the real look.
    if (!preset.suits(real.recipe.noFilm) || !presetStocksKnown(preset, real)) {
        endHoverPreview();
        return;
    }
    if (!hoverPreviewActive) {
        heldLook = look;
        hoverPreviewActive = true;
    }
    const Look preview = routed(presets::applyPresetToLook(preset, heldLook), *filmPack);
    if (preview == look)
        return;
    restoringLook = true;
    look = preview;
    restoringLook = false;
    syncSource();
    scheduleRender();
    announce(Area::Look);
}

bool Document::applyPreset(const presets::Preset &preset)
{
    if (currentPath.isEmpty() || !pendingPath.isEmpty())
        return false;
    // A preview ends here without a step: the preset starts from the real look.
    bool previewTakenBack = false;
    if (hoverPreviewActive) {
        hoverPreviewActive = false;
        previewTakenBack = !(heldLook == look);
        restoringLook = true;
        look = heldLook;
        restoringLook = false;
    }
    if (!presetStocksKnown(preset, look)) {
        errorText =
            QStringLiteral("The preset %1 uses a film or paper this version does not have.").arg(preset.name);
        if (previewTakenBack) {
            syncSource();
            scheduleRender();
        }
        announce(Area::Look);
        return false;
    }
    bool applied = false;
    history->perform("Preset: " + preset.name.toStdString(), [this, &preset, &applied] {
        Look base = look;
        Look result = presets::applyPresetToLook(preset, base);
        if (result.recipe.noFilm != base.recipe.noFilm) {
            // The preset belongs to the other edit mode: switch to it, so the
            // look of this mode stays reachable there, and apply it there.
            base = lookForMode(base, result.recipe.noFilm);
            result = presets::applyPresetToLook(preset, base);
        }
        result.otherMode = base.otherMode;
        applied = applyLookKeepingLocal(routed(result, *filmPack));
    });
    if (!applied && previewTakenBack) {
        syncSource();
        scheduleRender();
    }
    if (applied && shownPicture) {
        presetLoading = true;
        scheduleRender();
        announce(Area::Look);
    }
    return applied;
}

void Document::copySettings()
{
    if (currentPath.isEmpty() || !pendingPath.isEmpty())
        return;
    copiedSettings = std::make_pair(look, QFileInfo(currentPath).fileName());
    announce(Area::Look);
}

void Document::pasteSettings(const QStringList &parts)
{
    if (!copiedSettings || currentPath.isEmpty() || !pendingPath.isEmpty())
        return;
    const Look copied = copiedSettings->first;
    history->perform("Paste Settings", [this, &copied, &parts] {
        if (parts.isEmpty() || std::size_t(parts.size()) >= recipeParts().size()) {
            applyLookKeepingLocal(routed(copied, *filmPack));
            return;
        }
        // Some parts only: laid over the picture's look the way a partial
        // preset is.
        presets::Preset chosen;
        chosen.look = copied;
        chosen.parts = parts;
        chosen.recipeJson = recipeToJson(copied.recipe);
        applyLookKeepingLocal(routed(presets::applyPresetToLook(chosen, look), *filmPack));
    });
}

void Document::randomize(RandomizeScope scope)
{
    const QStringList films = randomlook::candidateFilms(*filmPack, look.recipe);
    if (films.isEmpty())
        return;
    const char *label = scope == RandomizeScope::Film           ? "Randomize Film"
                        : scope == RandomizeScope::FilmAndPaper ? "Randomize Film & Paper"
                                                                : "Randomize Everything";
    history->perform(label, [this, &films, scope] {
        setRecipe(randomlook::draw(look.recipe, films, scope, *filmPack, randomlook::source()));
    });
}
