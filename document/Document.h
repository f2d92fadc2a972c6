#pragma once
// The open still picture's editing state, on the GUI thread: its Look and
// undo history, the decoded source kept in step with the edits, the render
// requests to the engine on the "render" thread, the edits file, the
// new-picture defaults and the exports. Exactly one exists per process.
//
// Every use of the engine is a function object queued to renderWorker; its
// reply is queued back to the Document (askEngine). Stale replies are
// dropped by number (decode generation, picture number). Each change emits
// changed() and then the signals of the areas it touched.

#include "document/DenoiseOptions.h"
#include "document/DerivedFiles.h"
#include "document/DerivedJobs.h"
#include "document/DetailTile.h"
#include "document/DocumentAreas.h"
#include "document/DocumentEngine.h"
#include "document/EditRefusal.h"
#include "document/LoupeView.h"
#include "document/MaskTools.h"
#include "document/PrintNeutralSearch.h"
#include "document/RandomLook.h"
#include "document/SpotBrush.h"
#include "engine/model/ExportOptions.h"
#include "engine/render/RenderResult.h"
#include "film/FilmPack.h"
#include "library/FileStamp.h"
#include "library/Preset.h"
#include "library/PresetLibrary.h"
#include "platform/AppData.h"
#include "platform/Matrix3.h"
#include "platform/MemoryStatus.h"
#include "raw/DecodeKey.h"
#include "raw/DecodeOptions.h"
#include "raw/DecodedPicture.h"
#include "recipe/EditsFile.h"
#include "recipe/FrameGeometry.h"
#include "recipe/GeometryMap.h"
#include "recipe/HistoryLook.h"
#include "recipe/Look.h"
#include "recipe/PointD.h"
#include "recipe/UndoHistory.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class PrintAhead;
class QuickPreviewRuns;

class Document : public QObject {
    Q_OBJECT
public:
    // What the Document reads of the machine; tests put their own in.
    struct Platform {
        std::function<bool()> primaryButtonDown;
        // Available and total physical memory; none when it cannot be read.
        std::function<std::optional<memstatus::SystemMemory>()> memory;
        // Reads a RAW file's sensor data into the shared mosaic cache.
        std::function<void(const std::string &path, const DecodeOptions &options)> preloadMosaic;
    };
    // The intervals of the Document's timers, in milliseconds.
    struct Timing {
        int decodeDebounce = 40;
        int whiteBalanceDebounce = 450;
        int whiteBalanceDragCheck = 100;
        int dragPoll = 60;
        int save = 800;
        int keepPreview = 1200;
        int rerender = 380;
        int detail = 300;
        int release = 20000;
        // Print-ahead renders only after the editing was still this long,
        // looking again at this interval.
        int printAheadCalm = 1500;
        int printAheadPoll = 150;
    };

    // The picture on screen: its decode key and what the engine reported
    // when it loaded it.
    struct ShownPicture {
        DecodeKey key;
        LoadedPicture loaded;
    };
    // A recent decode kept for reuse, with the file's time and size taken
    // before the decode started.
    struct KeptDecode {
        DecodeKey key;
        QDateTime fileTime;
        qint64 fileSize = -1;
        std::shared_ptr<const DecodedPicture> picture;
    };

    explicit Document(const AppData &appData, QObject *parent = nullptr);
    // The same with another engine and the machine's state put in (tests).
    Document(const AppData &appData, DocumentEngineFactory engineFactory, Platform platform, Timing timing,
             QObject *parent = nullptr);
    ~Document() override;
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    static const std::vector<int> &previewSizeChoices();

    // --- the edit path and render requests ---
    // False when the edit is refused: it would hold more than an edits file
    // keeps (editLimit says what), and the Look stays as it was.
    bool setRecipe(const Recipe &r);
    void scheduleRender();
    void takeRenderResult(std::optional<RenderResult> result, const QString &error, int pictureNumber);
    void keepPreview();
    void scheduleLoupeRender();

    // --- white balance, edit modes, pickers, resets and view switches ---
    // The refinement of a picked white balance: the spot is measured again
    // once the picture was decoded with the picked values.
    struct WhiteBalanceRefinement {
        QString path;
        PointD point;
        double temperature = 0;
        double tint = 0;
        int passesLeft = 2;
        bool measuring = false; // a measurement of it is on the render thread
    };
    // Which pickers are armed, and the colour mixer's drag.
    struct PickerState {
        bool whiteBalance = false;
        bool rangeColor = false;
        bool skinTone = false;
        bool printNeutral = false;
        int colorMixer = 0; // 0 none, 1 hue, 2 saturation, 3 luminance
        bool dragActive = false;
        double pendingDrag = 0;
        std::array<float, 8> weights{};
        ColorMix base;
        std::optional<WhiteBalanceRefinement> refinement;
    };
    // The print-neutral picker's iteration over the print filters.
    using PrintNeutralState = PrintNeutralSearch;
    enum ResetWhich { ResetRawEdit = 0, ResetFilmEdit = 1, ResetBoth = 2 };

    // White balance (DocumentWhiteBalance.cpp).
    void setWhiteBalanceMode(int mode);
    void setCustomTemperature(double kelvin);
    void setCustomTint(double tint);
    void setCustomWhiteBalance(double temperature, double tint);
    std::pair<double, double> effectiveWhiteBalance() const;
    std::optional<double> whiteBalanceKelvin() const;
    double filmLightTemperature() const;
    std::optional<std::array<float, 2>> whitePointXy(const DecodeKey &key) const;
    std::optional<Matrix3> whiteShiftMatrix() const;
    QString whiteBalanceSummary() const;

    // Film and RAW Edit (DocumentModes.cpp).
    void setNoFilm(bool noFilm);
    void setFilm(const std::string &stockId);
    void setLensSharedAcrossModes(bool on);
    void resetDigital();
    const FilmStock *currentFilmStock() const;
    double stockPrintDefault() const;
    QString filmTitle(const Recipe &r) const;
    QString currentFilmTitle() const;
    bool isPositiveStock() const;
    bool isNegativeStock() const;
    bool isBlackAndWhitePrint() const;
    double printFilterMiredScale() const;

    // Pickers (DocumentPickers.cpp, DocumentPrintNeutral.cpp).
    void setPickingWhiteBalance(bool on);
    void setColorMixerPicking(int tool);
    void setPickingSkinTone(bool on);
    void setPickingPrintNeutral(bool on);
    void setPickingRangeColor(bool on);
    void pickWhiteBalance(PointD point);
    void autoWhiteBalance();
    void continueWhiteBalanceRefine();
    void pickColorMixerHue(PointD point);
    void dragColorMixer(double amount);
    void endColorMixerDrag();
    void pickSkinTone(PointD point);
    void pickRangeColor(PointD point);
    void pickPrintNeutral(PointD point);
    void stepPrintNeutral();
    double jobProgress() const;
    const PickerState &pickers() const { return pickerState; }
    const std::optional<PrintNeutralState> &printNeutral() const { return printNeutralState; }

    // Resets and view switches (DocumentResets.cpp).
    void resetExposure();
    void resetTone();
    void resetColour();
    void resetFilmCharacter();
    void reset(ResetWhich which);
    void resetAll();
    void setShowBefore(bool on);
    void setShowClipping(bool on);
    void setShowFlashMask(bool on);
    void setShowRecoveryMask(bool on);
    QStringList cameraProfileList();
    bool showClippingOn() const { return showClipping; }
    bool showFlashMaskOn() const { return showFlashMask; }
    bool showRecoveryMaskOn() const { return showRecoveryMask; }

    // --- opening ---
    void open(const QString &path);
    // The next decode of path is for an export that follows it (a
    // command-line export): the engine keeps the full-size picture it makes
    // on the way to the preview, and the export takes it instead of decoding
    // the file again. The full-size decode's plan starts at once.
    void decodeNextForExport(const QString &path);
    bool saveEdits(bool withHistory);
    // The save of a window that is closing: what the save says (undo steps
    // folded under the history's cap, edits moved to the fallback folder)
    // is kept in the settings and shown over the picture when it next opens.
    bool saveEditsOnQuit();
    void markSaved();
    void setPreviewSize(int size, bool store);
    bool isLoading() const;
    QString statusSummary() const;
    QString lensStatus() const;
    bool renderPending() const;
    void setNotice(const QString &text);
    void endHoverPreview();

    // --- crop and geometry, masks and brush, spots and dust ---
    // (DocumentGeometry.cpp, DocumentMasks.cpp, DocumentSpots.cpp)
    using GeometryEdit = std::function<void(FrameGeometry &, PointD)>;
    void setCropping(bool on);
    void setLevelTool(bool on);
    void endCropping(bool keep);
    std::optional<PointD> orientedPictureSize() const;
    void editGeometry(const GeometryEdit &edit);
    void turn(bool right);
    void flip(bool horizontal);
    void setCropAspect(CropAspect aspect);
    void swapCropOrientation();
    void setCustomAspect(double width, double height);
    void setStraighten(double degrees);
    void level(PointD first, PointD second);
    void setPerspective(double vertical, double horizontal);
    void setConstrainPerspective(bool on);
    void autoStraighten();
    void upright(int mode);
    void autoCrop();
    void resetGeometry();
    bool croppingNow() const { return cropping; }
    bool levelToolNow() const { return levelTool; }
    std::int64_t geometrySliderTime() const { return geometrySliderMs; }

    void setMaskOverlay(bool on);
    void setMaskOverlayColor(const QColor &colour);
    void setHideMaskLines(bool on);
    void setBrushSize(double size);
    void setBrushFlow(double flow);
    void setBrushDensity(double density);
    void setBrushErase(bool on);
    void selectMask(const std::string &id);
    void clearMaskSelection();
    const LocalMask *selectedObjectMask() const;
    const LocalMask *selectedBrushMask() const;
    const LocalMask *findSmartVignette() const;
    void addGradient(bool oval);
    void addMask(int shape, bool highlightLayer, bool wholeFrame);
    void addAiMask(const std::string &kind, bool highlightLayer);
    void addSmartVignette();
    void removeSmartVignette();
    void setSmartVignetteEditing(bool on);
    void addObjectPoint(PointD point, bool include);
    void removeGradient(const std::string &id);
    void removeMask(const std::string &id);
    void startBrushStroke(PointD point, bool erase);
    void extendBrushStroke(PointD point);
    const std::string &selectedMaskId() const { return selectedMask; }
    bool maskOverlayOn() const { return maskTools.overlay(); }
    bool maskLinesHidden() const { return maskTools.linesHidden(); }
    bool smartVignetteEditingOn() const { return smartVignetteEditing; }
    bool brushEraseOn() const { return brushErase; }
    double brushFlowNow() const { return maskTools.brushFlow(); }
    double brushDensityNow() const { return maskTools.brushDensity(); }

    // Dust specks found but not healed yet, for the picture of that number.
    struct DustCandidates {
        std::vector<Spot> spots;
        bool shown = false;
        bool searching = false;
        int picture = -1;
        std::uint32_t request = 0;
    };
    void setSpotToolActive(bool on);
    void selectSpot(int index);
    void setSpotRadius(double radius);
    void setSpotFeather(double feather);
    void setSpotMode(const std::string &mode);
    void setSpotOutlines(const std::string &when);
    void toggleSpotOutlines();
    void addSpot(PointD point);
    void addSpotStroke(const std::vector<PointD> &stroke);
    void setSpotEnabled(int index, bool on);
    void moveSpot(int index, PointD point, bool source);
    void removeSpot(int index);
    void clearSpots();
    void findDust(double sensitivity);
    void detectDust(double sensitivity);
    bool dustCandidatesShown() const;
    void dropDustCandidate(int index);
    void discardDustCandidates();
    void acceptDust();
    bool spotToolOn() const { return spotTool; }
    int selectedSpotIndex() const { return selectedSpot; }
    const std::string &spotModeNow() const { return spotBrush.mode(); }
    const DustCandidates &dust() const { return dustCandidates; }

    // --- decode keys and looks ---
    DecodeKey decodeKeyFor(const QString &path) const;
    // The key of path's picture decoded for the look l.
    DecodeKey decodeKeyOf(const QString &path, const Look &l) const;
    Look lookFor(const QString &path) const;
    // The look a new picture at path opens with in RAW Edit, whatever the
    // mode new pictures open in.
    Look newRawEditLook(const QString &path) const;
    // How the program develops path's picture by default in RAW Edit, for
    // the preview of a file derived from it.
    SourceLook developmentOf(const QString &path) const;
    void applyNewRawProfile(Look &look, const QString &path) const;
    // The profile and white balance a new RAW Edit look of path takes.
    void takeNewRawDefaults(Look &look, const QString &path) const;
    void setNewPicturesFilm(const QString &film, const QString &print, const QString &scanner);
    void storeNewPictureDefaults();
    void useCurrentFilmForNewPictures();
    void setNewPicturesPreset(const QString &name);
    void setNewPicturesFilmEdit(bool on);
    void setNewPicturesFilmFormat(const std::string &format);
    void setNewRawEngine(const std::string &id);
    void useProfileForNewRaws();
    void setFujiCameraLook(bool on);

    // --- presets, copy and paste, randomize, snapshots and settings sync ---
    using RandomizeScope = randomlook::Scope;
    // One step giving the picture a random film, paper or print.
    void randomize(RandomizeScope scope);
    void copySettings();
    // One step "Paste Settings"; with some recipe-part ids, only those parts.
    void pasteSettings(const QStringList &parts = {});
    void reloadPresets();
    void savePreset(const QString &name, const QStringList &parts, const QString &group);
    void movePreset(const QString &name, const QString &group);
    void deletePreset(const QString &name);
    QString presetsFolder() const;
    bool hoverPreviewEnabled() const;
    void setHoverPreviewEnabled(bool on);
    void showHoverPreview(const presets::Preset &preset);
    bool applyPreset(const presets::Preset &preset);
    QStringList snapshotNames() const;
    void takeSnapshot(const QString &name);
    void restoreSnapshot(const QString &name);
    void deleteSnapshot(const QString &name);
    void syncSettings(const QStringList &paths);
    // The same with another picture's saved settings as the source (the one
    // Browse shows); the source is never written, and the open picture, when
    // it is among the others, takes them as an undoable step.
    void syncSettingsFrom(const QString &source, const QStringList &paths);
    const std::vector<presets::Preset> &presetList() const;
    // Counts the readings of the preset list: equal counts, the same list.
    quint64 presetListGeneration() const { return presetGeneration; }
    const std::optional<std::pair<Look, QString>> &copied() const { return copiedSettings; }
    bool hoverPreviewShown() const { return hoverPreviewActive; }
    bool presetLoadingNow() const { return presetLoading; }

    // --- exports ---
    void exportTo(const QString &target, const ExportOptions &options);
    // The batch export of several pictures, each through its own Look, on a
    // thread of its own (DocumentBatchExport.cpp).
    void exportBatch(const std::vector<std::pair<QString, QString>> &jobs, const ExportOptions &options);

    // --- print-ahead and the quick-preview batch (DocumentPrintAhead.cpp, DocumentQuickPreviews.cpp) ---
    // Prepares the first RAW picture of the list (next, then previous) in the
    // background and reads the later ones' sensor data; each call ends the
    // work of the one before.
    void printAhead(const QList<QString> &files);
    // Off for a run that opens no other picture after this one (a
    // command-line export): nothing is prepared ahead.
    void setPrintAhead(bool on);
    // Makes the missing quick previews of the RAW pictures of the list that
    // open in RAW Edit, on a thread of its own; a new request cancels the
    // running batch and runs once it has ended.
    void buildQuickPreviews(const QList<QString> &files);
    bool quickPreviewBatchRunning() const;
    // Waits up to waitMs for print-ahead's queued and running tasks; true
    // when none is left (tests).
    bool waitForPrintAhead(int waitMs);

    // --- loupe, full-quality zoom and derived DNGs (DocumentLoupe.cpp, DocumentDerivedFiles.cpp) ---
    // What the canvas shows: the visible part of the print (normalised) and
    // whether it magnifies the interactive render.
    struct Viewport {
        QRectF rect;
        bool zoomed = false;
    };
    // The HDR panel's state: the last merge and a merge started again.
    using HdrState = DerivedJobs::HdrState;
    void setLoupe(bool on);
    void setLoupeCenter(const PointD &p);
    void setLoupeViewSize(QSize s);
    void setFullQualityZoom(bool on);
    void setViewport(const Viewport &viewport, QSize size);
    bool detailRenderPending() const;
    bool loupeIsOn() const { return loupe.on(); }
    const PointD &loupeCentreNow() const { return loupe.centre(); }
    const QImage &loupePicture() const { return loupe.picture(); }
    const QImage &detailPicture() const { return detail.picture(); }
    const QRectF &detailPictureRegion() const { return detail.region(); }
    bool fullQualityZoomOn() const { return fullQualityZoom; }
    bool zoomedView() const { return zoomed; }
    bool fullSizeHeldOrLoading() const { return fullSizeKey.has_value(); }
    bool fullSizeLoadingNow() const { return fullSizeLoading; }

    bool readyForDerivedFile() const;
    bool canRemoveNoise() const;
    void removeNoise(int amount);
    void runNoiseRemoval(int amount, const std::optional<rawdenoise::Enhanced> &options);
    void mergeToHdr(const QStringList &pictures, const RenderEngine::HdrOptions &options);
    void superScale(int kind);
    bool mergeAgain(const RenderEngine::HdrOptions &options);
    static RenderEngine::HdrOptions hdrOptionsOf(const Recipe &r);
    // The enhanced remover's options from the settings, when it is chosen.
    static std::optional<rawdenoise::Enhanced> storedDenoiseOptions();
    bool jobRunningNow() const { return derivedJobs.running(); }
    const QString &jobName() const { return derivedJobs.name(); }
    const HdrState &hdr() const { return derivedJobs.hdr(); }
    // The merged file's panel was closed: its later reports no longer bring it up.
    void forgetHdrMerge() { derivedJobs.hdr().mergedPath.clear(); }

    // --- read access for the views ---
    EditHistory<HistoryLook> &editHistory() { return *history; }
    const Look &currentLook() const { return look; }
    const std::optional<Look> &lastSavedLook() const { return savedLook; }
    const QString &currentFile() const { return currentPath; }
    const QString &pendingFile() const { return pendingPath; }
    const std::optional<ShownPicture> &shown() const { return shownPicture; }
    const QString &status() const { return statusText; }
    const QString &error() const { return errorText; }
    // Why the last edit was not made, shown at the controls; empty once an
    // edit goes through, another picture opens or the mask selection changes.
    const QString &editLimit() const { return limitText; }
    // The kind of work the last edit refused was: the window shows the note
    // beside the tools that make it.
    editrefusal::Of editLimitOf() const { return limitOf; }
    const QString &noticeText() const { return notice; }
    // What became of the open picture's edits file that the user should
    // know: what the reader cut of it and where its whole is kept, undo steps
    // a save folded, a save that went to the fallback folder.
    const QString &editsNote() const { return editsNoteText; }
    const QString &camera() const { return cameraText; }
    const QImage &image() const { return displayImage; }
    bool decodingNow() const { return decoding; }
    // The picture's kept preview stands in until its first render arrives.
    bool keptPreviewShownNow() const { return standInShown; }
    // Whether image() shows the look itself, not a tool's view of it (crop,
    // before, a mask view, clipping, the mask overlay): only such an image
    // stands for the picture elsewhere, as its edited thumbnail.
    bool imageShowsTheLook() const { return imageIsTheLook; }
    // Whether image() is a render of that picture's look: false while a
    // stand-in shows and between a switch and the new picture's first
    // render, when image() still holds the last picture's.
    bool imageShowsTheLookOf(const QString &path) const;
    // The render engine's per-stage times of the last render taken; empty before it.
    const QString &renderBreakdown() const { return renderTiming; }
    bool renderBusy() const { return renderInFlight; }
    bool renderRepeatAsked() const { return renderAgain; }
    bool halfResolutionNow() const { return halfResolution; }
    bool exportRunning() const { return exporting; }
    bool batchExportRunning() const { return batchRunning; }
    int renderedNumber() const { return renderedPictureNumber; }
    int effectivePreviewSize() const;
    int chosenPreviewSize() const { return previewSizeSetting; }
    const std::optional<Recipe> &resolved() const { return resolvedRecipe; }
    const std::optional<GeometryMap> &geometry() const { return geometryMap; }
    const std::vector<KeptDecode> &keptDecodeList() const { return keptDecodes; }
    std::size_t rememberedPictures() const { return lookCache.size(); }
    int newPicturesModeNow() const { return newPicturesMode; }
    int newPicturesLabModeNow() const { return newPicturesLabMode; }
    const Recipe &newPicturesFilmRecipe() const { return newPicturesFilm; }
    const std::string &newRawEngineId() const { return newRawEngine; }
    const std::string &newPicturesFilmFormatNow() const { return newPicturesFilmFormat; }
    bool fujiCameraLookOn() const { return fujiCameraLook; }
    bool showBeforeOn() const { return showBefore; }
    bool restoringLookNow() const { return restoringLook; }
    double brushSizeNow() const { return maskTools.brushSize(); }
    double spotRadiusNow() const { return spotBrush.radius(); }
    double spotFeatherNow() const { return spotBrush.feather(); }
    const std::string &spotOutlinesNow() const { return spotBrush.outlines(); }
    const std::string &lastSpotOutlinesNow() const { return spotBrush.lastOutlines(); }
    const QColor &overlayColorNow() const { return maskTools.overlayColour(); }

    // What the develop panel reads: the print's histograms and the values the
    // last render metered, the as-shot white balance of the decode, whether
    // the zoomed detail answers the current edit, the film pack and the
    // shared lens settings.
    const PrintHistograms &histogramCounts() const { return histograms; }
    const std::optional<double> &meteredExposureNow() const { return meteredExposure; }
    const std::optional<double> &meteredBrightnessNow() const { return meteredBrightness; }
    const std::optional<double> &meteredGradeNow() const { return meteredGrade; }
    double asShotTemperatureNow() const { return asShotTemperature; }
    double asShotTintNow() const { return asShotTint; }
    bool detailIsCurrent() const;
    FilmPack &films() const { return *filmPack; }
    bool lensSharedOn() const { return lensSharedAcrossModes; }

    // How many per-picture Looks and histories this run keeps in memory.
    static constexpr std::size_t rememberedPictureLimit = 64;

    // --- what the picture canvas reads and the develop panel switches (DocumentCanvasState.cpp) ---
    // True while the develop panel's crop section is expanded and shown;
    // emits changed only on a change.
    void setCropPanelShown(bool on);
    bool cropPanelShownNow() const { return cropPanelShown; }
    // The canvas shows the dust map in place of the picture; changed on a change.
    void setDustView(bool on);
    bool dustViewOn() const { return dustView; }
    // The picture whose opening failed, and why; empty unless it failed.
    const QString &failedFile() const { return failedPath; }
    const QString &failedReason() const { return failedError; }
    // The pending decode differs from the shown one only in white balance.
    bool quietRedecodeNow() const { return slowDebounce; }
    // The full-quality tile's Look and picture, and whether it shows the current Look.
    const Look &detailPictureLook() const { return detail.look(); }
    const QString &detailPicturePath() const { return detail.path(); }
    bool detailShowsCurrentLook() const { return detailIsCurrent(); }

    // What a change touched. Every change emits changed() once and then the
    // signal of each area it touched, so a view listens only to what it
    // shows; a changed() emitted on its own touched every area.
    using Area = DocumentArea;
    using Areas = DocumentAreas;
    static constexpr Areas everyArea{0x1f};
    // Counts the changes: a view that listens to several areas refreshes
    // once for the change that emits them (see documentchanges::follow).
    std::uint64_t changeNumber() const { return changes; }
    // The areas of the change whose signals are going out (of the last one after).
    Areas changeAreas() const { return sentAreas; }

signals:
    void hdrPanelRequested();
    void filmEditStarted();
    void changed();
    // The Look and its saving, presets, snapshots, new-picture defaults.
    void lookChanged();
    // The steps of the undo history (a step taken, merged, undone or redone).
    void historyChanged();
    // The shown picture: opening, decoding, the render's picture, meters and status.
    void pictureChanged();
    // Tools and view switches: crop, masks and brush, spots, loupe and zoom.
    void viewChanged();
    // Exports, batches, derived files and quick previews.
    void jobsChanged();
    void exportFinished(const QString &path, bool ok);
    void imageChanged();
    void loupeChanged();
    // The edits of this picture (its path, as the filmstrip lists it) were written.
    void editsSaved(const QString &path);
    void batchFinished(const QString &folder, bool ok);
    void denoisedDngWritten(const QString &path);
    // A picture that took synced settings, rendered with them at preview
    // size in the background: its new look, for its tile and Browse.
    void lookRendered(const QString &path, const QImage &image);

private:
    struct RenderRequest;
    using Stacks = EditHistory<HistoryLook>::Stacks;

    void construct();
    // Emits changed() for a change that touched these areas.
    void announce(Areas areas);
    // The first listener of changed(): the area signals of that change.
    void sendAreaSignals();
    // White balance, modes, pickers and resets.
    Look lookForMode(const Look &current, bool noFilm) const;
    Look freshLook(bool rawEdit) const;
    // The film, paper, scan and grade a picture's first Film Edit starts on.
    void startFilmEditOnNewPicturesFilm(Recipe &r) const;
    void installLook(const Look &l, bool clearMaskSelection);
    void refineWhiteBalance();
    void takeWhiteBalancePick(std::optional<std::pair<double, double>> result, const QString &error,
                              const QString &path, PointD point);
    void takeWhiteBalanceRefinement(std::optional<std::pair<double, double>> result, const QString &error,
                                    const QString &path);
    void takeTaskError(const QString &error);
    void endPrintNeutral(bool apply, const QString &message);
    void finishPrintNeutral();
    void armedHint(bool armed, const QString &hint);
    void readSettings();
    void readNewPictureSettings();
    void runMigrations();
    // Crop, masks, spots and dust (DocumentGeometry.cpp, DocumentMasks.cpp,
    // DocumentSpots.cpp).
    bool showsPicture(int number, const QString &path) const;
    void performPrepared(const std::string &label, const Recipe &prepared);
    std::vector<PointD> toPicturePoints(std::vector<PointD> points) const;
    void postSpot(Spot spot);
    void takeSpot(const Spot &spot, int number, const QString &path, const QString &error);
    void reportTaskError(const QString &error, int number, const QString &path);
    void saveCheck();
    void releaseCheck();
    void edited();
    void clearEditLimit()
    {
        limitText.clear();
        limitOf = editrefusal::Of::None;
    }
    void restoreLook(const Look &l);
    // The current Look as the history keeps it, sharing the newest step's
    // Look when that is the current one.
    HistoryLook historyState() const;
    std::string describeChange(const Look &before, const Look &after) const;
    // Presets, paste, randomize and snapshots (DocumentPresets.cpp, DocumentSnapshots.cpp).
    std::vector<presets::Preset> loadPresets() const;
    bool presetStocksKnown(const presets::Preset &preset, const Look &onto) const;
    // Each installs `l` unless an edits file holding it would leave out more
    // than one holding the current Look (limitText then says what): true
    // when it went on.
    bool applyLookKeepingLocal(const Look &l);
    bool installWholeLook(const Look &l);
    bool refusedOverBudgets(const Look &next);
    static QString notDoneLine(const std::vector<std::string> &cuts);
    Recipe renderRecipe() const;
    bool lookTintedByOverlay() const;
    bool viewIsTheLook() const;
    // Loupe, full-quality zoom and derived DNGs.
    void loadFullSize();
    void fullSizeLoaded(std::int32_t number, const QString &error);
    void releaseFullSize();
    void renderDetail();
    void detailRendered(const QImage &image, const QRectF &rendered, const QString &error, const Look &l,
                        const QString &path, const QRectF &rect, QSize size, std::uint32_t number);
    void renderDetailAfterRender();
    // Starts a job and returns the working file its writer fills.
    QString beginDerivedJob(const QString &source, derived::Kind kind, const QString &name,
                            const QString &status);
    bool derivedJobFailed(const QString &error, const QString &target);
    void writeDerivedEdits(const QString &target, const Look &l);
    void retryDerivedEdits();
    void trashReplacedMerge(const QString &path);
    void syncSource();
    void postDecode(const DecodeKey &key, std::uint32_t generation, const QDateTime &fileTime,
                    qint64 fileSize);
    void decodeFinished(std::shared_ptr<DecodedPicture> picture, const QString &error, const DecodeKey &key,
                        std::uint32_t generation);
    void takeDecodedPicture(const LoadedPicture &loaded, const DecodeKey &key);
    // The note kept by saveEditsOnQuit for the picture at `path`, removed
    // from the settings as it is taken; empty when there is none.
    static QString takeQuitSaveNote(const QString &path);
    void addKeptDecode(const DecodeKey &key, std::shared_ptr<const DecodedPicture> picture,
                       const QDateTime &fileTime, qint64 fileSize);
    void rememberPicture(const QString &path, const Look &l, Stacks stacks);
    void boundRememberedPictures(const QString &newest) const;
    void forgetReplacedPicture(const QString &path) const;
    void renderLooksOf(const QStringList &paths);
    std::uint64_t historyFingerprint() const;
    void stopDragPoll();
    // The batch export's completions (DocumentBatchExport.cpp).
    void batchProgress(int done, int total);
    void batchEnded(int done, const QStringList &failures, int total, const QString &firstTarget);
    void queuePrintAhead(const QString &file, std::int32_t request);
    // Plans the full-size decode of file in this engine, on the ahead pool.
    void planFullSizeAhead(const QString &file);
    template <class F> void onRenderThread(F &&task);
    // What the engine answered a call: its value, or that it threw and why.
    template <class T> struct EngineAnswer {
        T value{};
        bool ok = true;
        QString error;
    };
    // Runs call(engine) on the render thread and hands its answer to reply
    // back on this thread.
    template <class Call, class Reply> void askEngine(Call call, Reply reply);
    template <class Answer> bool answerCounts(const Answer &answer, const QString &path);
    void runOnRenderThreadBlocking(const std::function<void()> &task);

    // Services and threads.
    AppData appData;
    DocumentEngineFactory engineFactory;
    Platform platform;
    Timing timing;
    std::unique_ptr<FilmPack> filmPack;
    std::unique_ptr<DocumentEngine> engine;
    QThread renderThread;
    QObject *renderWorker = nullptr;
    // Print-ahead's pool thread and the clocks it watches.
    std::unique_ptr<PrintAhead> ahead;

    // The edited Look and its saving.
    Look look;
    std::unique_ptr<EditHistory<HistoryLook>> history;
    bool restoringLook = false;
    std::optional<Look> savedLook;
    QTimer *saveTimer = nullptr;
    mutable std::map<QString, Look> lookCache;
    mutable std::map<QString, Stacks> historyCache;
    // Paths of lookCache and historyCache, least recently left first.
    mutable std::vector<QString> rememberedOrder;
    // Each remembered picture's file as it was: another file put under that
    // name later is a new picture, and takes nothing remembered of the old.
    mutable std::map<QString, thumbs::FileStamp> rememberedStamps;
    mutable std::set<QString> noEditsFile;
    // What lookFor last read of a picture's edits file besides its Look (its
    // cuts and history), for the opening of that picture: the file is read
    // and parsed once per opening.
    mutable std::optional<std::pair<QString, EditsFileParts>> lastEditsRead;
    std::uint64_t savedHistoryMark = 0;

    // Opening and decoding.
    QString currentPath;
    QString pendingPath;
    std::optional<ShownPicture> shownPicture;
    std::optional<DecodeKey> requestedKey;
    std::shared_ptr<std::atomic<std::uint32_t>> decodeGeneration;
    bool decoding = false;
    bool slowDebounce = false;
    int bridgedPictureNumber = -1;
    std::vector<KeptDecode> keptDecodes;
    int previewSize = 0; // 0 is the machine's default, looked up when first needed
    int previewSizeSetting = 0;
    QString statusText;
    // The white balance picker's last report: it stands until the next edit.
    QString balanceReport;
    QString errorText;
    QString limitText;
    editrefusal::Of limitOf = editrefusal::Of::None;
    QString notice;
    QString editsNoteText;
    // What the last save said of the picture it saved, for the next picture's note.
    QString lastSaveNote;
    // By picture, the edits file whose saved history the picture could not
    // take (it does not end at the file's Look): kept whole before the first
    // save over it, however often the picture is left and opened again.
    std::map<QString, QString> droppedHistories;
    QString failedPath;
    QString failedError;
    QString cameraText;

    // Render requests and results.
    QImage displayImage;
    bool standInShown = false;
    QString renderedPath; // the picture displayImage was rendered from; empty for a stand-in
    bool imageIsTheLook = false;
    QString renderNotice;          // the last render's notice, while it is shown
    bool renderedLookOnly = false; // of the render in flight
    bool renderInFlight = false;
    bool renderAgain = false;
    bool halfResolution = false;
    int renderedPictureNumber = -1;
    std::optional<Recipe> resolvedRecipe;
    PrintHistograms histograms;
    std::optional<double> meteredExposure;
    std::optional<double> meteredBrightness;
    std::optional<double> meteredGrade;
    double renderMs = 0;
    QString renderTiming;
    double asShotTemperature = 0;
    double asShotTint = 0;
    std::optional<GeometryMap> geometryMap;
    QTimer *keepPreviewTimer = nullptr;
    int keptPreviewWrites = 0;
    QTimer *rerenderTimer = nullptr;
    QPointer<QTimer> dragPoll;
    bool presetLoading = false;
    bool hoverPreviewActive = false;
    Look heldLook;
    presets::PresetLibrary presetLibrary{presets::PresetLibrary::defaultFolder()};
    // Read when first asked for: a batch export, like most pictures opened,
    // never needs them, and reading them was a good part of the start.
    mutable std::optional<std::vector<presets::Preset>> presets;
    quint64 presetGeneration = 0;

    // View switches.
    bool cropping = false;
    bool levelTool = false;
    bool cropPanelShown = true;
    bool showBefore = false;
    bool showFlashMask = false;
    bool showRecoveryMask = false;
    bool showClipping = false;
    std::int64_t geometrySliderMs = 0;
    std::optional<FrameGeometry> cropEntryGeometry;
    std::optional<EditHistory<HistoryLook>::Mark> cropEntryHistory;

    // Loupe and zoom.
    LoupeView loupe;
    bool fullSizeLoading = false;
    bool fullQualityZoom = true;
    bool zoomed = false;
    DetailTile detail;
    QTimer *detailTimer = nullptr;
    QTimer *releaseTimer = nullptr;
    std::optional<DecodeKey> fullSizeKey;
    std::int32_t fullSizeNumber = 0;
    // The full-size number the load in flight was posted under.
    std::int32_t fullSizeLoadNumber = 0;

    // New pictures.
    int newPicturesMode = 0;
    int newPicturesLabMode = 0;
    std::string newPicturesFilmFormat = "35 mm";
    Recipe newPicturesFilm;
    QString newPicturesFilmLabel;
    QString newPicturesPreset;
    std::string newRawEngine = "pure2";
    std::string newRawDemosaic;
    std::string newRawCameraProfile;
    std::string newRawHighlights = "opposed";
    std::string newRawMapper;
    bool fujiCameraLook = false;
    bool lensSharedAcrossModes = false;

    // Tools.
    MaskTools maskTools;
    std::string selectedMask;
    bool smartVignetteEditing = false;
    bool brushErase = false;
    bool spotTool = false;
    int selectedSpot = -1;
    SpotBrush spotBrush;
    std::optional<std::pair<Look, QString>> copiedSettings;
    DustCandidates dustCandidates;
    PickerState pickerState;
    std::optional<PrintNeutralState> printNeutralState;
    QString cameraProfileCacheName;
    QStringList cameraProfileCacheList;

    // Jobs.
    QString exportAheadPath; // see decodeNextForExport
    bool exporting = false;
    bool batchRunning = false;
    QPointer<QThread> batchThread;
    std::unique_ptr<QuickPreviewRuns> quickPreviews;
    std::shared_ptr<std::atomic<bool>> batchExportCancel;
    DerivedJobs derivedJobs;

    // What the canvas shows (see setDustView).
    bool dustView = false;

    // The areas of the changed() being emitted, and the count of changes.
    Areas announcedAreas = everyArea;
    Areas sentAreas = everyArea;
    std::uint64_t changes = 0;
};

template <class F> inline void Document::onRenderThread(F &&task)
{
    // The engine pointer is read on the render thread: it is only ever
    // cleared there, by the teardown's blocking call.
    QMetaObject::invokeMethod(
        renderWorker,
        [this, task = std::forward<F>(task)]() mutable {
            if (engine)
                task(*engine);
        },
        Qt::QueuedConnection);
}

template <class Call, class Reply> inline void Document::askEngine(Call call, Reply reply)
{
    using Returned = std::invoke_result_t<Call &, DocumentEngine &>;
    using Value = std::conditional_t<std::is_void_v<Returned>, std::monostate, Returned>;
    onRenderThread([this, call = std::move(call), reply = std::move(reply)](DocumentEngine &e) mutable {
        EngineAnswer<Value> answer;
        try {
            if constexpr (std::is_void_v<Returned>)
                call(e);
            else
                answer.value = call(e);
        } catch (const std::exception &x) {
            // Reset explicitly: GCC 12 can leave an optional engaged when the call throws.
            answer.value = Value{};
            answer.ok = false;
            answer.error = QString::fromUtf8(x.what());
        } catch (...) {
            answer.value = Value{};
            answer.ok = false;
        }
        QMetaObject::invokeMethod(
            this,
            [reply = std::move(reply), answer = std::move(answer)]() mutable { reply(std::move(answer)); },
            Qt::QueuedConnection);
    });
}
