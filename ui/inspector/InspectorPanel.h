#pragma once
// One section of the develop panel in a class of its own: it builds its
// widgets, binds them to the edit path and registers its refresh functions
// with the Inspector. The Inspector's build step for the section makes the
// panel and calls build(); the panel is the Inspector's child, so the
// connections made with it as their context end before the Inspector does.
#include "ui/inspector/Inspector.h"

#include <QObject>

class InspectorPanel : public QObject {
public:
    explicit InspectorPanel(Inspector &owner);
    virtual void build() = 0;

protected:
    // The Inspector's pieces a panel builds with.
    const Recipe &editedRecipe() { return inspector.editedRecipe(); }
    void edit(const std::function<void(Recipe &)> &change) { inspector.edit(change); }
    Section *addSection(const QString &title, const QString &note, bool open);
    ParamSlider *slider(const QString &name, double min, double max, double defaultValue, int decimals,
                        const QString &unit, double Recipe::*field, const QString &tooltip);
    ToggleRow *toggle(const QString &name, bool Recipe::*field, const QString &tooltip);
    ParamSlider *boundSlider(const QString &name, double min, double max, double defaultValue, int decimals,
                             const QString &unit, std::function<double &(Recipe &)> field,
                             const QString &tooltip);
    ParamSlider *specSlider(std::function<ControlSpec()> spec, std::function<double()> get,
                            std::function<void(double)> set, std::function<double()> defaultValue);
    ParamSlider *skinToneSlider(QBoxLayout *layout, const QString &name, double min, double max,
                                double defaultValue, double Recipe::SkinTone::*field, const QString &tooltip);
    ParamSlider *calibrationSlider(QBoxLayout *layout, const QString &name, double Calibration::*field,
                                   const QString &tooltip);
    Choice *cameraProfileChoice();
    QWidget *whiteBalanceControls();
    QWidget *brightnessMask(bool flash, const QString &toggleLabel, const QString &toggleTooltip);
    GlowLook glowLook();
    void editGlowLook(const std::function<void(GlowLook &)> &change);
    void fillFrames(Choice *choice);
    QWidget *maskViewRow(bool withOverlay);
    bool maskEdited() const;
    // The mask being edited in a recipe, or none.
    const LocalMask *editedMask(const Recipe &r) const;
    const std::string &editedMaskId() const { return inspector.editedMask(); }
    void addPresenceSliders(QVBoxLayout *layout);
    void buildHighlightLayers(QVBoxLayout *layout);
    QWidget *dodgeBurnRow(const LocalMask &mask, bool selected,
                          std::vector<Inspector::Refresher> &rowRefreshers);
    // The selected-mask box at the top, made after the sections: null while they are built.
    QWidget *maskHeader() const;
    QVBoxLayout *maskHeaderLayout() const;
    bool darkroomVocabulary() const;
    // The controls other parts of the Inspector reach by name.
    ParamSlider *&couplerSlider();
    QToolButton *&tightenButton();
    QWidget *&highlightLayersBox();
    // The refresher just registered, or the slider's binding, shows what the
    // last render metered: it runs after every render as well.
    void refreshLastAfterRenders();
    // The refresher just registered shows the history's steps: it runs after every step too.
    void refreshLastAfterHistorySteps();
    void refreshSliderAfterRenders(const ParamSlider *slider);

    Inspector &inspector;
    Document &document;
    std::vector<Inspector::Refresher> &refreshers;
};
