#pragma once
// The Settings dialog: one scrolling page of every application-wide
// preference, each control acting at once through the object that owns the
// preference. Nothing is stored when it closes.

#include <QDialog>

#include <functional>

class Choice;
class Document;
class QComboBox;
class QLabel;
class QVBoxLayout;
class Segmented;
class ToggleRow;

// What the dialog reads and changes through the window's objects: the
// canvas's surround (with the toolbar's buttons), the develop panel, the
// filmstrip, the ratings timer and the updater. A state the window does not
// give is shown from its stored key; a change it does not take is dropped.
struct SettingsOwners {
    Document *document = nullptr; // required

    std::function<int()> surround;
    std::function<void(int)> setSurround;
    std::function<bool()> darkroom;
    std::function<void(bool)> setVocabulary;
    std::function<bool()> solo;
    std::function<void(bool)> setSolo;
    std::function<void()> repaintCanvas;
    std::function<void()> newPicturesDialog;
    std::function<int()> filmstripKind;
    std::function<void(int)> setFilmstripKind;
    std::function<int()> filmstripOrder;
    std::function<void(int)> setFilmstripOrder;
    std::function<bool()> filmstripSubfolders;
    std::function<void(bool)> setFilmstripSubfolders;
    std::function<void()> applyRatingsRefresh;
    std::function<void()> checkForUpdates;
};

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    SettingsDialog(const SettingsOwners &owners, QWidget *parent);

    // The folder chooser of the cache folder's Change… (tests put their own in).
    std::function<QString(QWidget *parent, const QString &caption, const QString &start)> chooseFolder;

    Segmented *surround;
    Segmented *vocabulary;
    ToggleRow *solo;
    ToggleRow *fullQualityNote;
    Segmented *openAs;
    Segmented *filmFormat;
    ToggleRow *fujiLook;
    Segmented *processing;
    QLabel *cacheFolderLine;
    QLabel *quickPreviewSize;
    QLabel *thumbnailSize;
    Choice *quickPreviewLimit;
    Choice *thumbnailLimit;
    Choice *previewSize;
    ToggleRow *fullQualityZoom;
    ToggleRow *clipping;
    ToggleRow *maskLines;
    ToggleRow *maskOverlay;
    Segmented *spotOutlines;
    Segmented *kind;
    Segmented *order;
    ToggleRow *subfolders;
    QComboBox *ratingsRefresh;
    QComboBox *updateSource;

private:
    void addStorageRows(QVBoxLayout *page);
    void addFolderButtons(QVBoxLayout *page);
    void changeCacheFolder();

    SettingsOwners owners_;
};

// The page's building blocks.
void settingsGroupHeading(QVBoxLayout *page, const QString &title);
QWidget *settingsRow(QVBoxLayout *page, const QString &label, QWidget *control, const QString &help);
ToggleRow *settingsToggleRow(QObject *context, QVBoxLayout *page, const QString &label, bool on,
                             const std::function<void(bool)> &setter);

// Draws the dialog to png and a sample menu to png with every ".png" turned
// into "_menu.png", without running either; false when a picture was not
// written.
bool saveSettingsPictures(SettingsDialog &dialog, const QString &png);

// The window's Settings command: with an empty path the dialog runs modally
// over parent and is destroyed when it closes; with a path it is drawn with
// its sample menu (see saveSettingsPictures) and never run. A picture that
// cannot be written is not shown to anyone; false is returned for it, so a
// command-line run can end as a failure.
bool openSettingsDialog(const SettingsOwners &owners, QWidget *parent, const QString &png);
