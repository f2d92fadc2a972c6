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
