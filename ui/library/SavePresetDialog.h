#pragma once
// The Save Settings as Preset dialog: a name, an optional group and the
// recipe parts the preset carries. It only gathers the choice; the Document
// saves it.

#include <QDialog>
#include <QList>
#include <QPair>
#include <QStringList>

class Document;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;

class SavePresetDialog : public QDialog {
public:
    SavePresetDialog(Document &document, QWidget *parent);

    // The ticked part ids, in the table's order.
    QStringList tickedParts() const;
    QString name() const;
    QString group() const;
    QString reason() const;
    QPushButton *saveButton() const;
    QLineEdit *nameField() const { return nameEdit; }
    QComboBox *groupBox() const { return groups; }
    const QList<QPair<QString, QCheckBox *>> &partBoxes() const { return parts; }
    bool sidePanelShown() const;

private:
    void refreshSavePresetDialog();
    void updateSidePanel(const QString &text);

    Document &document;
    QLineEdit *nameEdit;
    QComboBox *groups;
    QList<QPair<QString, QCheckBox *>> parts;
    QLabel *reasonLabel;
    QDialogButtonBox *buttons;
    QWidget *sidePanel;
    QLabel *sideLabel;
    QListWidget *sideList;
};

// Runs the dialog over the window and saves the choice when accepted.
void savePresetDialog(Document &document, QWidget *window);
