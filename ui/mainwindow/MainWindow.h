#pragma once
// The application's one window: the stills page with the picture canvas
// between the folders, develop and filmstrip docks, the (hidden) motion page,
// the menus, toolbar and keys, the updater and the local control link. It
// keeps no editing state of its own: every command acts on the Document.

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class BrowseView;
class ExportDialog;
class Canvas;
class Document;
class Filmstrip;
class FilterBuilder;
class FolderPanel;
class Inspector;
class MotionCanvas;
class MotionDocument;
class MotionInspector;
class PresetsMenu;
class QAction;
class QButtonGroup;
class QComboBox;
class QDialog;
class QDockWidget;
class QListView;
class QMenu;
class QShortcut;
class QStackedWidget;
class QToolButton;
namespace features {
struct Slide;
}
namespace updater {
class Updater;
class DialogFront;
} // namespace updater

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using Progress = std::function<void(double fraction, const char *text)>;

    MainWindow(Document &document, MotionDocument &motionDocument, QWidget *parent, const Progress &progress);
    ~MainWindow() override;

    // Opening pictures.
    void openFile(const QString &path);
    // A file handed over by another start of the program. A dialog keeps
    // the picture it was opened for: while one is open the file waits, and
    // opens once the last dialog has closed (the last file handed over wins).
    void openHandedOver(const QString &path);
    bool reopenLastFile();
    void openDialog();
    void offerDngConversion(const QString &rawPath);
    // Says, in a box that blocks nothing, that video files are not opened:
    // files handed over from outside may arrive while another box is up,
    // and a second refusal brings the same box forward.
    void refuseVideo();
    // Called with the absolute path of each file the window is asked to open,
    // before it opens it: lets a test program see what a running instance was given.
    static void setOpenObserver(std::function<void(const QString &)> observer);

    // Views.
    void showStills();
    void setBrowsing(bool browse, bool openBrowsed);
    void setGrid(bool grid);
    void setSurround(int surround);
    void updateTitles();
    void applyRatingsRefresh();
    void showFeatures(const QList<features::Slide> &slides, bool newOnly);
    void startWalkthrough();

    // Docks.
    void applyPanelVisibility();
    void placeFoldButtons();
    void openFolderDialog();

    // Dialogs and commands.
    bool settingsDialog(const QString &png);
    void hdrMergeDialog(const QStringList &files);
    void showHdrPanel();
    void exportCurrent();
    void exportLutDialog();
    void exportPictures(const QStringList &files);
    void deletePictures(const QStringList &files);
    void savePresetDialog();
    void newPicturesDialog();

    // The Edit, View and Help command bodies that tests also reach.
    void bracket(double factor, bool right);
    void nextCropGuides();
    void resetChoice();

    // What tests and the scripted runs read.
    Canvas *canvasWidget() const { return canvas; }
    Inspector *inspectorWidget() const { return inspector; }
    Filmstrip *filmstripWidget() const { return filmstrip; }
    QDockWidget *dock(int which) const; // 0 folders, 1 develop, 2 filmstrip
    QToolButton *foldButton(int which) const { return foldButtons[which]; }
    QAction *actionNamed(const QString &text) const; // a menu entry by its text
    QList<QAction *> shortcutActions() const;
    QComboBox *exportFormatChoice() const { return exportFormatBox; }
    QButtonGroup *surroundButtons() const { return surroundGroup; }
    updater::DialogFront *updateDialogs() const { return updateFront; }
    int viewIndex() const;
    bool browsingNow() const { return browsing; }
    int ratingsIntervalMs() const { return ratingsTimer.isActive() ? ratingsTimer.interval() : 0; }
    QShortcut *returnKey() const { return returnShortcuts[0]; }
    QShortcut *cropEscapeKey() const { return cropEscape; }
    QShortcut *pickerEscapeKey() const { return pickerEscape; }
    // "undo", "redo", ...: the control link's named actions, in their order.
    const QList<std::pair<QString, std::function<void()>>> &linkActions() const { return namedActions; }
    QString filmTextFor(const QString &path) const;
    QImage grabOnWhite();
    void shortcutsDialog();
    void applyShortcutOverrides();

    // Seams for tests: how the export dialog runs and how the "already
    // exists" question is answered (true replace, false keep both, none cancel).
    std::function<int(ExportDialog &)> exportDialogRunner;
    std::function<std::optional<bool>(const QString &)> replaceAnswer;
    // Answers the delete questions and the failure report in tests: true to go on.
    std::function<bool(const QString &question)> deleteAnswer;
    std::function<int(QDialog &)> shortcutsDialogRunner;
    QList<std::pair<QString, QAction *>> shortcutCommands() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildStills();
    QWidget *buildMotion();
    void buildFileMenu();
    void buildEditMenu();
    void buildViewMenu();
    void buildHelpMenu();
    void buildToolbar();
    void registerLinkActions();
    void connectStillsPage();
    void buildRatingKeys();
    void buildPageNotice();
    void restoreWindowState();
    void armStartTimers();
    QToolButton *makeFoldButton(const QString &toolTip, QAction *action);
    void documentChanged();
    void followDocumentMarks();
    void exportFinished(const QString &path, bool ok);
    void toggleDock(bool &shown, const char *key);
    void toggleFilterBar();
    void editedThumbnail();
    // The image is a render of the open picture's look as it is now.
    bool imageIsTheNewLook() const;
    void printAhead();
    void quickPreviews(const QStringList &files, bool build);
    void showOnWhite();
    bool readyToExport() const;
    void selectExportFormat(int format);
    bool makeExportFolder(const QString &folder);
    std::optional<bool> askReplace(const QString &target);
    int runExportDialog(ExportDialog &dialog);

    QSet<QString> heRawOffered;
    QString revealAfterExport;
    Document *document;
    MotionDocument *motionDocument;
    int mode = 0;
    Progress progress;
    QStackedWidget *pages = nullptr;
    Canvas *canvas = nullptr;
    Filmstrip *filmstrip = nullptr;
    FolderPanel *folderPanel = nullptr;
    QAction *foldersAction = nullptr;
    QWidget *developPane = nullptr;
    QAction *developAction = nullptr;
    QDockWidget *foldersDock = nullptr;
    QDockWidget *developDock = nullptr;
    QDockWidget *filmstripDock = nullptr;
    bool foldersShown = true;
    bool toolsShown = true;
    bool filmstripShown = true;
    QStackedWidget *viewStack = nullptr;
    QListView *gridView = nullptr;
    QAction *gridAction = nullptr;
    QAction *fullViewAction = nullptr;
    BrowseView *browseView = nullptr;
    FilterBuilder *filterBuilder = nullptr;
    bool browsing = false;
    QAction *browseAction = nullptr;
    QAction *browseEditItem = nullptr;
    QButtonGroup *browseEditGroup = nullptr;
    QTimer ratingsTimer;
    updater::Updater *updater = nullptr;
    updater::DialogFront *updateFront = nullptr;
    QToolButton *foldButtons[3] = {};
    QAction *filmstripAction = nullptr;
    Inspector *inspector = nullptr;
    MotionCanvas *motionCanvas = nullptr;
    MotionInspector *motionInspector = nullptr;
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    QAction *loupeAction = nullptr;
    QAction *hideMaskLinesAction = nullptr;
    QAction *resetAllAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *pasteAction = nullptr;
    QAction *toolbarExportAction = nullptr;
    QAction *exportAction = nullptr;
    QAction *exportLutAction = nullptr;
    QAction *cropAction = nullptr;
    QAction *turnLeftAction = nullptr;
    QAction *turnRightAction = nullptr;
    QAction *logFootageAction = nullptr;
    QAction *stillsAction = nullptr;
    QAction *motionAction = nullptr;
    QAction *editMenuAction = nullptr;
    QAction *beforeAfterAction = nullptr;
    bool openFolderWhenBatchDone = false;
    QMenu *presetsMenu = nullptr;
    PresetsMenu *presets = nullptr;
    QComboBox *exportFormatBox = nullptr;
    QComboBox *clipFormatBox = nullptr;
    QButtonGroup *surroundGroup = nullptr;
    QButtonGroup *modeGroup = nullptr;
    QButtonGroup *newPicturesGroup = nullptr;
    QToolButton *helpButton = nullptr;
    QList<QAction *> stillsToolbarItems;
    QList<QAction *> motionToolbarItems;
    QList<QAction *> stillsCommands;
    QList<QShortcut *> videoShortcuts;

    // Keys that are no menu entries, and the check marks that follow the Document.
    QShortcut *returnShortcuts[2] = {};
    QShortcut *cropEscape = nullptr;
    QShortcut *pickerEscape = nullptr;
    QList<std::pair<QAction *, std::function<bool()>>> followedMarks;
    QList<std::pair<QString, std::function<void()>>> namedActions;
    QList<QMenu *> menus;
    QObject *controlLink = nullptr;
    QTimer *thumbnailTimer = nullptr;
    // A file handed over while a dialog was open, and the wait for it to close.
    QString handedOver;
    QTimer *handOverWait = nullptr;
    QTimer *printAheadTimer = nullptr;
    QString lastFilmstripPath;
};
