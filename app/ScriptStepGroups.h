#pragma once
// The test script's steps beyond keys, clicks and docks, grouped by what they
// exercise; ScriptSteps.cpp dispatches to them. Each prints its own lines.

#include <QString>

namespace automation {

struct AutomationState;

// Metadata, rename and library steps (LibrarySteps.cpp).
void metaWriteStep(AutomationState &state, const QString &argument);
void metaEditorStep(AutomationState &state, const QString &path);
void renameTestStep(AutomationState &state, const QString &pattern);
void renameUndoStep(AutomationState &state);
void metaReadStep(AutomationState &state);
void folderTimeStep(AutomationState &state, const QString &folder);
void openTimeStep(AutomationState &state, const QString &argument);
void stripFolderStep(AutomationState &state, const QString &folder);
void setRulesStep(AutomationState &state, const QString &argument);
void quickBuildStep(AutomationState &state, const QString &folder);
void formSetStep(AutomationState &state, const QString &argument);

// Highlight, mixer, pop-up and preset sweep steps (PanelSteps.cpp).
void highlightsStep(AutomationState &state, const QString &entry, const QString &argument);
void filmicFillStep(AutomationState &state, const QString &entry, const QString &argument);
void saveShownStep(AutomationState &state, const QString &entry, const QString &path);
void saveFilmicBoxStep(AutomationState &state, const QString &path);
void mixerCloseStep(AutomationState &state);
void popupTypeStep(AutomationState &state, const QString &argument);
void hoverSweepStep(AutomationState &state, const QString &group);

} // namespace automation
