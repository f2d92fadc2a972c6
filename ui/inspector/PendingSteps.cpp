// Build steps whose panels this build does not have yet. Each makes its
// titled section, so tabs, search, order and colours work on the whole
// list, and says plainly that its controls are missing.
#include "ui/inspector/Inspector.h"

#include "ui/Section.h"

#include <QLabel>
#include <QVBoxLayout>

void Inspector::pendingSection(const QString &title, const QString &note)
{
    Section *s = addSection(title, note, false);
    auto *missing =
        new QLabel(QStringLiteral("Not in this build yet: this panel's controls are still to come."));
    missing->setObjectName(QStringLiteral("pendingPanel"));
    missing->setWordWrap(true);
    s->contentLayout()->addWidget(missing);
}

void Inspector::buildColorGrading()
{
    pendingSection(QStringLiteral("Color Grading"), {});
}
void Inspector::buildCalibration()
{
    pendingSection(QStringLiteral("Calibration"), {});
}
void Inspector::buildChannelMixer()
{
    pendingSection(QStringLiteral("Channel Mixer"), {});
}
void Inspector::buildSkinTone()
{
    pendingSection(QStringLiteral("Skin Tone"), {});
}
void Inspector::buildMasks()
{
    pendingSection(QStringLiteral("Dodge & Burn"), {});
}
void Inspector::buildVignette()
{
    pendingSection(QStringLiteral("Vignette"), {});
}
void Inspector::buildSmartVignette()
{
    pendingSection(QStringLiteral("Smart Vignette"), {});
}
void Inspector::buildEffects()
{
    pendingSection(QStringLiteral("Bloom & Glow"), {});
}
void Inspector::buildFilmCharacter()
{
    pendingSection(QStringLiteral("Film Character"), {});
}
void Inspector::buildBorder()
{
    pendingSection(QStringLiteral("Border"), {});
}
void Inspector::buildOutput()
{
    pendingSection(QStringLiteral("Output"), {});
}
void Inspector::buildHistory()
{
    pendingSection(QStringLiteral("History"), {});
}

// Panels of the first share still to be built here.
