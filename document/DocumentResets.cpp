// Resets, each one named step of the history: a panel's group of fields, a
// whole edit mode or the whole Look. And the view switches, which change
// only what the render shows and are no edits.

#include "document/Document.h"

#include "platform/AppSettings.h"
#include "raw/CameraProfile.h"
#include "recipe/RecipeFields.h"

using recipefields::resetSection;
using recipefields::Section;

void Document::resetExposure()
{
    history->perform("Reset Exposure", [this] {
        edited();
        Recipe r = look.recipe;
        resetSection(r, Section::Exposure);
        // The white balance is part of the decode: bring the source along.
        look.whiteBalance = 0;
        look.customTemperature = 5500;
        look.customTint = 0;
        syncSource();
        setRecipe(r);
    });
}

void Document::resetTone()
{
    history->perform("Reset Tone", [this] {
        Recipe r = look.recipe;
        resetSection(r, Section::PrintTone);
        // The film's own grade, not the paper's.
        r.grade = startingGrade(filmPack->findStock(r.filmStock));
        r.shadowCMY = {};
        r.highlightCMY = {};
        (r.noFilm ? r.rawCurves : r.curves).reset();
        setRecipe(r);
    });
}

void Document::resetColour()
{
    history->perform("Reset Color", [this] {
        Recipe r = look.recipe;
        resetSection(r, Section::PrintColour);
        setRecipe(r);
    });
}

void Document::resetFilmCharacter()
{
    history->perform("Reset Film Character", [this] {
        Recipe r = look.recipe;
        resetSection(r, Section::FilmCharacter);
        const FilmStock *stock = filmPack->findStock(r.filmStock);
        r.halationEnabled = r.halationEnabled || (stock && stock->halationOnByDefault);
        setRecipe(r);
    });
}

Look Document::freshLook(bool rawEdit) const
{
    Look fresh;
    fresh.recipe.lensVignetting = 50;
    fresh.recipe.grade = startingGrade(filmPack->findStock(fresh.recipe.filmStock));
    if (rawEdit) {
        fresh.recipe.noFilm = true;
        applyNewRawProfile(fresh, currentPath);
        fresh.whiteBalance = 1;
    } else {
        // Film Edit starts again where a picture's first Film Edit starts.
        startFilmEditOnNewPicturesFilm(fresh.recipe);
    }
    return fresh;
}

void Document::installLook(const Look &l, bool clearMaskSelection)
{
    edited();
    if (clearMaskSelection)
        selectedMask.clear();
    restoreLook(l);
}

void Document::reset(ResetWhich which)
{
    if (which == ResetBoth) {
        resetAll();
        return;
    }
    if (currentPath.isEmpty())
        return;
    const bool rawEdit = which == ResetRawEdit;
    const std::string label = rawEdit ? "Reset RAW Edit" : "Reset Film Edit";
    if (look.recipe.noFilm == rawEdit) {
        Look fresh = freshLook(rawEdit);
        fresh.otherMode = look.otherMode; // the other mode's stored state survives
        if (fresh == look)
            return;
        history->perform(label, [this, &fresh] { installLook(fresh, true); });
        return;
    }
    // The mode not on show: forget its stored state, so it starts afresh.
    if (look.otherMode.isEmpty())
        return;
    Look kept = look;
    kept.otherMode.clear();
    history->perform(label, [this, &kept] { installLook(kept, false); });
}

void Document::resetAll()
{
    if (currentPath.isEmpty())
        return;
    const Look fresh = freshLook(look.recipe.noFilm);
    if (fresh == look)
        return;
    history->perform("Reset All", [this, &fresh] { installLook(fresh, true); });
}

void Document::setShowBefore(bool on)
{
    if (on == showBefore || (on && !shownPicture))
        return;
    showBefore = on;
    scheduleRender();
    scheduleLoupeRender();
    emit changed();
    emit loupeChanged();
}

void Document::setShowClipping(bool on)
{
    if (on == showClipping)
        return;
    showClipping = on;
    appSettings()->setValue(QStringLiteral("showClipping"), on);
    scheduleRender();
    emit changed();
}

void Document::setShowFlashMask(bool on)
{
    if (on == showFlashMask)
        return;
    showFlashMask = on;
    if (on)
        showRecoveryMask = false;
    scheduleRender();
    emit changed();
    emit loupeChanged();
}

void Document::setShowRecoveryMask(bool on)
{
    if (on == showRecoveryMask)
        return;
    showRecoveryMask = on;
    if (on)
        showFlashMask = false;
    scheduleRender();
    emit changed();
    emit loupeChanged();
}

QStringList Document::cameraProfileList()
{
    const QString key = shownPicture ? cameraText : QString();
    if (key != cameraProfileCacheName) {
        cameraProfileCacheName = key;
        cameraProfileCacheList = key.isEmpty() ? QStringList() : listCameraProfiles(key);
    }
    return cameraProfileCacheList;
}
