// Services other parts of the program call: the walkthrough's anchors,
// keeping "Profile" docked at the top, and the colour mixer's targeted tool.
#include "ui/inspector/Inspector.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The first four keys return their widget at once, without changing tab or scrolling. The others
// go through a section title, and an unknown key leaves the title empty and gives nullptr. The
// widget is returned before the timed scrolling below has happened, so its position may still
// change.
QWidget *Inspector::tourAnchor(const QString &key)
{
    if (key == QLatin1String("modes"))
        return header;
    if (key == QLatin1String("tabs"))
        return tabBar;
    if (key == QLatin1String("options"))
        return collectionsWidget;
    if (key == QLatin1String("grain"))
        return grainButton;
    static const std::pair<const char *, const char *> sectionOf[] = {
        {"film", "Film & Paper"},         {"couplers", "Film & Paper"}, {"character", "Film Character"},
        {"presets", "Presets"},           {"skin", "Skin Tone"},        {"tighten", "The Print (Curves+)"},
        {"exposure", "Negative Exposure"}};
    QString title;
    for (const auto &[k, t] : sectionOf)
        if (key == QLatin1String(k))
            title = QString::fromUtf8(t);
    Section *section = title.isEmpty() ? nullptr : sectionNamed(title);
    if (!section)
        return nullptr;
    // The tab is found by the id kept in its data, so the tabs may stand in any order.
    if (tabBar && currentTabId() != 0)
        for (int i = 0; i < tabBar->count(); ++i)
            if (tabBar->tabData(i).toInt() == 0)
                tabBar->setCurrentIndex(i);
    revealSection(title);
    // Scrolling waits 120 ms and reads y() only then, leaving 8 pixels above the section: y 100
    // scrolls to 92, anything under 9 to 0.
    QTimer::singleShot(120, this, [this, guarded = QPointer<Section>(section)] {
        if (guarded)
            verticalScrollBar()->setValue(guarded->y() < 9 ? 0 : guarded->y() - 8);
    });
    // The 160 ms timer runs after the 120 ms one; the other way round, the section's scroll would
    // undo this finer one. A hidden slider falls through to the whole section.
    if (key == QLatin1String("couplers") && couplerSlider && couplerSlider->isVisibleTo(section)) {
        QTimer::singleShot(160, this, [this, guarded = QPointer<ParamSlider>(couplerSlider)] {
            if (guarded)
                ensureWidgetVisible(guarded, 0, 80);
        });
        return couplerSlider;
    }
    if (key == QLatin1String("tighten") && tightenButton) {
        QTimer::singleShot(160, this, [this, guarded = QPointer<QToolButton>(tightenButton)] {
            if (guarded)
                ensureWidgetVisible(guarded, 0, 120);
        });
        return tightenButton;
    }
    return section;
}

// Docking remembers the section's old layout index in profileUndockedIndex, and undocking spends
// it.
void Inspector::setProfileDocked(bool on)
{
    Section *profile = sectionNamed(QStringLiteral("Profile"));
    if (!profile)
        return;
    auto *layout = static_cast<QVBoxLayout *>(container->layout());
    const int index = layout->indexOf(profile);
    const int top = sectionTop();
    if (on) {
        // Docking again while already on top must not overwrite the remembered index with the top
        // one.
        if (index != top) {
            profileUndockedIndex = index;
            moveSection(profile, top);
        }
        profile->setExpanded(true);
        verticalScrollBar()->setValue(0);
        return;
    }
    // Only a section that docking moved, and that is still on top, goes back.
    if (profileUndockedIndex < 0 || index != top)
        return;
    layout->removeWidget(profile);
    // The layout may have shrunk meanwhile: a remembered 7 with 5 items left inserts at 5, the
    // end.
    layout->insertWidget(std::min(profileUndockedIndex, layout->count()), profile);
    profileUndockedIndex = -1;
}

// Tools 1 to 3 are Hue, Sat and Lum; asking for the active one switches picking off.
void Inspector::useMixerTool(int tool)
{
    if (tool < 1 || tool > 3)
        return;
    if (document.pickers().colorMixer == tool) {
        document.setColorMixerPicking(0);
        return;
    }
    static const char *const words[] = {"", "Hue", "Sat", "Lum"};
    const QString word = QString::fromLatin1(words[tool]);
    QAbstractButton *found = nullptr;
    // A matching button in a visible section wins at once; otherwise the first match found is
    // kept.
    for (QAbstractButton *b : container->findChildren<QAbstractButton *>()) {
        if (b->property("picker").toString() != QLatin1String("mixer") || !b->text().contains(word))
            continue;
        Section *enclosing = nullptr;
        for (QWidget *w = b->parentWidget(); w && !enclosing; w = w->parentWidget())
            enclosing = qobject_cast<Section *>(w);
        if (enclosing && enclosing->isVisible()) {
            found = b;
            break;
        }
        if (!found)
            found = b;
    }
    if (found) {
        for (QWidget *w = found->parentWidget(); w; w = w->parentWidget()) {
            if (auto *s = qobject_cast<Section *>(w)) {
                revealSection(s->key());
                break;
            }
        }
        // Every enclosing Disclosure is opened, since one closed level would still hide the
        // button.
        for (QWidget *w = found->parentWidget(); w; w = w->parentWidget())
            if (auto *d = qobject_cast<Disclosure *>(w))
                d->setOpen(true);
        // Clicking lets the button's own handlers run. One already checked is not clicked, as that
        // could uncheck it; the document is then set directly.
        if (!found->isChecked()) {
            found->click();
            return;
        }
    }
    document.setColorMixerPicking(tool);
}
