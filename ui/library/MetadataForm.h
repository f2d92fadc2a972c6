#pragma once
// The editable metadata panel of the browse view: the metadata of one
// picture or several as labelled rows, each change written at once to every
// picture through the metadata save queue; rows whose values differ between
// the pictures are mixed and stay as each picture has them unless changed.

#include "library/Facts.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class Filmstrip;
class QCompleter;
class QLabel;

class MetadataForm : public QWidget {
public:
    struct Field {
        QString key;
        int kind = 1; // 0 choice, 1 single line, 2 several lines, 3 list line
        QWidget *editor = nullptr;
        QCompleter *completer = nullptr;
        QString shown;
        bool mixed = false;
        bool filling = false;
        QString editorValue() const;
    };

    MetadataForm(Filmstrip *strip, QWidget *parent = nullptr);
    ~MetadataForm() override;

    void setPictures(const QStringList &paths);
    void focusTitle();
    const QStringList &pictures() const { return paths; }
    QString statusText() const;
    QString introText() const;
    QWidget *editorFor(const QString &key) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void commit(Field &field);
    void fillFields();
    // After a save that left some pictures as their files have them (the
    // user kept the files' values, or the write failed): reads the pictures
    // again, and the next fill shows what they hold, in the row just typed
    // too.
    void showFilesAgain(const QStringList &pictures, const QString &key, const QString &typed);

    Filmstrip *strip;
    QStringList paths;
    std::vector<library::Facts> facts;
    std::vector<std::unique_ptr<Field>> fields;
    QLabel *introLine;
    QLabel *statusLine;
    QString suggestionsKey;
    // The row whose typed value was not saved, and that value: the next fill
    // replaces it even while the row has the focus.
    QString unsavedKey;
    QString unsavedText;
};
