#pragma once
// The develop panel: a scroll area over one column of collapsible sections,
// built once from a fixed table of build steps, in section order; each step
// makes its section's own panel class (an InspectorPanel), which builds the
// section's controls, binds them and registers their refresh functions.
// Every control edits the Recipe through one path (edit -> commit ->
// Document::setRecipe), and every change of the Document runs the registered
// refresh functions, which set their widgets without emitting (a change of
// the picture or the history alone runs only those that show it). While a mask
// is edited, the mask-scoped values are read from and written to that mask's
// own look.

#include "document/DocumentAreas.h"
#include "net/ControlLinkViews.h"
#include "recipe/ControlSpecs.h"
#include "recipe/GlowLook.h"
#include "recipe/Recipe.h"
#include "ui/inspector/ControlLookup.h"

#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Document;
class ParamSlider;
class QAbstractButton;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class Section;
class ToggleRow;
class Choice;

// The bits of the tool tabs that list a section (bit n: tab id n); 0 for a
// key no tab names.
unsigned sectionTabs(const QString &key);
// The tool tabs' names by id: "All", "Film", "Crop", "Color", "Light", "Presets".
QStringList toolTabNames();
// The sections that can edit a selected mask, in order.
const QStringList &maskSections();
// The section that shows a new mask layer.
QString maskLayerSection(bool highlights);

// The develop panel. It also answers the control link's panel commands,
// moving its controls as a user's drag or click would.
class Inspector : public QScrollArea, public controllink::PanelView {
    Q_OBJECT
public:
    using Progress = std::function<void(double fraction, const char *text)>;
    using Refresher = std::function<void()>;

    // One spec slider and how to read and write it.
    struct SpecBinding {
        ParamSlider *slider = nullptr;
        std::function<ControlSpec()> spec;
        std::function<double()> get;
        std::function<void(double)> set;
        std::function<double()> defaultValue;
        // Shows what the last render metered: refreshed after every render too.
        bool readsRender = false;
    };

    Inspector(Document &document, QWidget *parent = nullptr, Progress progress = {});
    ~Inspector() override;

    // The edit path.
    const Recipe &editedRecipe();
    void commit(const Recipe &edited);
    void edit(const std::function<void(Recipe &)> &change);
    void refresh();
    // After a change of the Document: every control, or after a change of
    // the picture or the history alone only the controls that show them
    // (what a render metered, the steps).
    void refreshAreas(DocumentAreas areas);
    void setEditedMask(const std::string &maskId);
    const std::string &editedMask() const { return editedMaskId; }

    // Steering the panel from outside.
    void setVocabulary(bool darkroom);
    void setSolo(bool on);
    void revealSection(const QString &title);
    void collapseSection(const QString &title);
    void setProfileDocked(bool on);
    void useMixerTool(int tool);
    QWidget *tourAnchor(const QString &key);
    void showTab(int id);
    void showUserPanel(int index);
    // Puts the keyboard in the panel search, its text chosen.
    void focusSearch();
    void clearUserPanel();
    bool editUserPanel(int index);

    // The control link's commands other than its own four, and one control's
    // description in their replies.
    QJsonObject handleCommand(const QJsonObject &request) override;
    QJsonObject describeControl(const QString &sectionKey, const NamedControl &control) const;

    // The sections in layout order, and the one of a key (the last made).
    std::vector<Section *> sections() const;
    Section *sectionNamed(const QString &key) const;

    QWidget *header = nullptr;
    QWidget *collectionsWidget = nullptr;

signals:
    void savePresetRequested();
    void newPicturesRequested();

private:
    // The whole refresh, or only the controls that show the render's meters.
    void refreshControls(bool whole, DocumentAreas areas);
    friend class InspectorProbe;
    friend class InspectorPanel;
    using Step = void (Inspector::*)();
    struct BuildStep {
        Step step;
        const char *name;
    };
    static const BuildStep inspectorBuildSteps[36];

    // Construction pieces.
    void watchPickers();
    void switchPickersOff(QWidget *scope);
    void addSectionSwitches();
    void buildMaskHeader();
    void buildHeader();
    void updatePhotoInfo(QLabel *label);
    void updateHistograms();
    void testMaskStep(const std::string &value);

    // Factories.
    ParamSlider *slider(const QString &name, double min, double max, double defaultValue, int decimals,
                        const QString &unit, double Recipe::*field, const QString &tooltip);
    ToggleRow *toggle(const QString &name, bool Recipe::*field, const QString &tooltip);
    ParamSlider *specSlider(std::function<ControlSpec()> spec, std::function<double()> get,
                            std::function<void(double)> set, std::function<double()> defaultValue);
    ParamSlider *skinToneSlider(QBoxLayout *layout, const QString &name, double min, double max,
                                double defaultValue, double Recipe::SkinTone::*field, const QString &tooltip);
    ParamSlider *calibrationSlider(QBoxLayout *layout, const QString &name, double Calibration::*field,
                                   const QString &tooltip);
    // A slider over any double of the edited recipe, reached through a function.
    ParamSlider *boundSlider(const QString &name, double min, double max, double defaultValue, int decimals,
                             const QString &unit, std::function<double &(Recipe &)> field,
                             const QString &tooltip);
    Section *addSection(const QString &title, const QString &note, bool open);
    const LocalMask *editedMask(const Recipe &r) const;
    bool maskEdited() const;
    int currentTabId() const;

    // Panel top.
    void buildCollections();
    QWidget *buildArrangeRow();
    QWidget *buildSearchRow();
    class QFrame *buildMaskLayersBox();
    void restoreToolTab();
    void applySearch(const QString &text);
    // Puts back the panels the search opened and the names it lit.
    void dropSearchMarks();
    void maskForAllTools();
    void buildMaskTools(QBoxLayout *row);
    QWidget *buildUserPanelButtons();
    void buildTabBar(QBoxLayout *row);

    // Sections as a whole.
    void connectSections();
    void sectionOpened(Section *section);
    void sectionMenu(Section *section, QPoint global);
    void restoreSectionOrder();
    void dragSection(Section *section, int globalY);
    void saveSectionOrder();
    void originalOrder();
    int sectionTop() const;
    void moveSection(QWidget *section, int index);

    // Shared panel helpers.
    QWidget *maskViewRow(bool withOverlay);
    GlowLook glowLook();
    void editGlowLook(const std::function<void(GlowLook &)> &change);
    void addPresenceSliders(QVBoxLayout *layout);
    QWidget *brightnessMask(bool flash, const QString &toggleLabel, const QString &toggleTooltip);
    Choice *cameraProfileChoice();
    QWidget *whiteBalanceControls();

    // Build steps 0..35.
    void buildPresets();
    void buildProfile();
    void buildCrop();
    void buildLens();
    void buildEdgeCleanup();
    void buildHdrTone();
    void buildNoise();
    void buildSpots();
    void buildStocks();
    void buildWhiteBalance();
    void buildExposure();
    void buildDigital();
    void buildDynamicRange();
    void buildPresence();
    void buildLocalEffects();
    void buildSharpening();
    void buildGradients();
    void buildPrint();
    void buildParametricCurve();
    void buildShadowsHighlights();
    void buildHighlightRecovery();
    void buildDehaze();
    void buildColour();
    void buildColorMixer();
    void buildColorGrading();
    void buildCalibration();
    void buildChannelMixer();
    void buildSkinTone();
    void buildMasks();
    void buildVignette();
    void buildSmartVignette();
    void buildEffects();
    void buildFilmCharacter();
    void buildBorder();
    void buildOutput();
    void buildHistory();
    // Pieces of the detail, tone, colour, spot and gradient panels.
    QWidget *highlightLayersBox = nullptr;

    // The mask panels: the mask edit step (a change to every mask of the
    // picture's own recipe with the id, whatever is selected), the editors
    // placed under a selected mask or layer, and the lists of masks.
    using MaskChange = std::function<void(LocalMask &)>;
    using MaskEdit = std::function<void(const MaskChange &)>;
    void editMask(const std::string &id, const MaskChange &change);
    MaskEdit maskEditOf(const std::string &id);
    std::pair<QWidget *, Refresher> refineEditor(const std::string &maskId, const MaskEdit &edit);
    std::pair<QWidget *, Refresher> rangeEditor(const std::string &maskId, const MaskEdit &edit);
    void fillMaskLayers(QWidget *frame);
    QWidget *maskLayerRow(const LocalMask &mask, std::size_t index, std::vector<Refresher> &rowRefreshers);
    QWidget *dodgeBurnRow(const LocalMask &mask, bool selected, std::vector<Refresher> &rowRefreshers);
    void addDodgeBurnControls(QVBoxLayout *layout, const LocalMask &mask,
                              std::vector<Refresher> &rowRefreshers);
    void addBrushLines(QVBoxLayout *layout, const QString &note, const MaskEdit &edit,
                       std::vector<Refresher> &rowRefreshers);
    void buildHighlightLayers(QVBoxLayout *layout);
    QWidget *highlightLayerRow(const LocalMask &layer, bool selected, std::vector<Refresher> &rowRefreshers);
    // The Border panel's frame list, from the print frames registry.
    void fillFrames(Choice *choice);

    QWidget *maskHeader = nullptr;
    QVBoxLayout *maskHeaderLayout = nullptr;
    QWidget *maskLayersBox = nullptr;
    int shownUserPanel = -1;
    bool userPanelFilm = false;
    std::vector<QWidget *> naturalOrder;
    QToolButton *userPanelButton = nullptr;
    QString tabBarStyle;
    std::string editedMaskId;
    std::set<std::string> openMaskRows;
    Recipe maskRecipe;
    // While a refresh runs the Recipe cannot change under it, so every
    // control reads the one mask-scoped copy made for that refresh.
    bool refreshing = false;
    bool maskRecipeFresh = false;
    ParamSlider *couplerSlider = nullptr;
    QToolButton *tightenButton = nullptr;
    int profileUndockedIndex = -1;
    QToolButton *grainButton = nullptr;
    Document &document;
    bool darkroomVocabulary = false;
    QWidget *container = nullptr;
    std::vector<SpecBinding> specBindings;
    std::vector<Refresher> refreshers;
    // The refreshers (by index) that show what the last render metered, and
    // the history's steps.
    std::vector<std::size_t> renderRefreshers;
    std::vector<std::size_t> historyRefreshers;
    QTabBar *tabBar = nullptr;
    bool solo = false;
    ToggleRow *soloButton = nullptr;
    QLineEdit *searchBox = nullptr;
    // A refused edit's note under the control it was made with.
    class RefusalNote *refusalNote = nullptr;
    std::vector<std::pair<Section *, bool>> searchOpened;
    std::vector<std::pair<QPointer<QWidget>, QString>> searchLit;

    // The sections in creation order (the section menu's snapshot).
    std::vector<Section *> createdSections;
    // The widgets of the header that the histogram update sets.
    class HistogramView *histogramView = nullptr;
};
