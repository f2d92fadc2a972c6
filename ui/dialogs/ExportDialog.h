#pragma once
// The Export dialog: where to, under which name, in which format, colour
// space, size and resolution, with which metadata, and what happens with an
// existing file and afterwards. Stores its choices when Export is pressed
// (naming presets at once) and answers with one ExportPlan per picture.

#include "ui/dialogs/ExportNamingRules.h"
#include "ui/dialogs/ExportPlan.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PathNote;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

class ExportDialog : public QDialog {
    Q_OBJECT

public:
    ExportDialog(const QString &source, const QString &filmText, const std::vector<std::string> &colorSpaces,
                 const std::string &outputColorSpace, int format, QWidget *parent);
    ~ExportDialog() override;

    void setPictureCount(int n);

    QString folderFor(const QString &source) const;
    QString fileBaseFor(const QString &source, const QString &filmText, int sequence) const;
    ExportPlan optionsFor(const QString &source, const QString &filmText, int sequence) const;
    ExportPlan options() const;

    void saveSettings() const;
    void reloadNamingPresets();
    void updateNamePreview();

    // The dialogs this one opens (tests put their own in); an empty answer is
    // a cancel.
    std::function<QString(QWidget *parent, const QString &start)> chooseFolder;
    std::function<QString(QWidget *parent, const QString &label)> askPresetName;

    QString source;
    QString filmText;
    QComboBox *exportTo;
    QComboBox *naming;
    QComboBox *existing;
    QComboBox *format;
    QComboBox *colorSpace;
    QComboBox *after;
    QLineEdit *folder;
    QLineEdit *subfolderName;
    QLineEdit *text;
    QPushButton *choose;
    QCheckBox *subfolder;
    QCheckBox *resizeToFit;
    QCheckBox *camera;
    QCheckBox *location;
    QCheckBox *border;
    QSlider *quality;
    QLabel *qualityValue;
    PathNote *preview;
    QLabel *qualityLabel;
    QSpinBox *longEdge;
    QSpinBox *ppi;
    QComboBox *sharpen;
    QPushButton *savePreset;
    QPushButton *deletePreset;
    QToolButton *insert;

private:
    exportrules::Choices choices() const;
    // The "{seq}" of this export's preview and of options().
    int sequence() const;
    void insertVariable(const QString &variable);
    void saveNamingPreset();
    void deleteNamingPreset();
    void chooseExportFolder();

    int pictureCount = 1;
};

// The dialog with the sample values of the command line's drawing: a Nikon
// RAW in the user's Photos folder on Kodak Portra 400, JPEG.
std::unique_ptr<ExportDialog> sampleExportDialog();
// The sample dialog drawn at its size hint into png, for the one-shot mode
// of the command line; false when the picture was not written.
bool drawExportDialog(const QString &png);
