#pragma once
// The dialog that edits the descriptive metadata of one picture or many:
// each row shows the value all chosen pictures share, or is marked mixed;
// a save writes only the rows the user changed, to every picture, through
// the metadata save queue, announces the written pictures and closes.

#include "library/Facts.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QFormLayout;
class QLabel;
class QPushButton;

class MetadataEditor : public QDialog {
    Q_OBJECT
public:
    struct Field {
        QString key;
        QWidget *editor = nullptr;
        QString initial;
        bool mixed = false;
        bool list = false;
        // A choice row opened on a value none of its entries holds: it stays
        // as it is unless the user picks an entry.
        bool foreign = false;
        bool picked = false;
        std::function<QString()> value;
    };

    MetadataEditor(const QList<QString> &paths, const QHash<QString, QList<QString>> &suggestions,
                   QWidget *parent = nullptr);
    ~MetadataEditor() override;

    QString statusText() const;
    QWidget *editorFor(const QString &key) const;
    QPushButton *saveButtonNow() const { return saveButton; }

signals:
    void written(const QStringList &paths);

private:
    void save();
    void addSection(QFormLayout *form, const QString &title);
    void addChoiceRow(QFormLayout *form, const QString &key, const QList<QPair<QString, QString>> &entries);
    void addTextRow(QFormLayout *form, const QString &key, bool list, bool multiLine,
                    const QHash<QString, QList<QString>> &suggestions);

    QList<QString> paths;
    std::vector<library::Facts> facts;
    QList<QString> stamps;
    std::vector<std::shared_ptr<Field>> fields;
    QLabel *statusLine;
    QPushButton *saveButton;
};
