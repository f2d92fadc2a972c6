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

// Panels of the first share still to be built here.
void Inspector::buildNoise()
{
    pendingSection(QStringLiteral("Noise Reduction"), {});
    pendingSection(QStringLiteral("AI Noise Removal"), {});
}
void Inspector::buildSpots()
{
    pendingSection(QStringLiteral("Spot Removal"), {});
}
void Inspector::buildStocks()
{
    pendingSection(QStringLiteral("Film & Paper"), {});
}
void Inspector::buildLocalEffects()
{
    pendingSection(QStringLiteral("Effects"), {});
}
void Inspector::buildSharpening()
{
    pendingSection(QStringLiteral("Sharpening"), {});
}
void Inspector::buildGradients()
{
    pendingSection(QStringLiteral("Graduated Exposure"), {});
}
void Inspector::buildPrint()
{
    pendingSection(QStringLiteral("The Print (Curves+)"), {});
}
void Inspector::buildParametricCurve()
{
    pendingSection(QStringLiteral("Parametric Curve"), {});
}
void Inspector::buildShadowsHighlights()
{
    pendingSection(QStringLiteral("Shadows & Highlights"), {});
}
void Inspector::buildHighlightRecovery()
{
    pendingSection(QStringLiteral("Highlight Recovery"), {});
}
void Inspector::buildColour()
{
    pendingSection(QStringLiteral("Color"), {});
}
void Inspector::buildColorMixer()
{
    pendingSection(QStringLiteral("Color Mixer"), {});
}
