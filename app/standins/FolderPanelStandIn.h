#pragma once
// Stand-in for the folders dock's panel, the filter bar and the catalog
// program's link until they land: their interfaces, a label saying so, and
// nothing done. Delete with the real ones.

#include <QString>
#include <QStringList>
#include <QWidget>

class Filmstrip;

class FolderPanel : public QWidget {
    Q_OBJECT
public:
    explicit FolderPanel(QWidget *parent = nullptr);
    void showFolder(const QString &) {}
    void showCollection(const QString &) {}
    void pinFolderDialog();

signals:
    void folderChosen(const QString &folder);
    void collectionChosen(const QString &id);
    void quickPreviewsRequested(const QString &folder, bool build);
};

class FilterBuilder : public QWidget {
    Q_OBJECT
public:
    explicit FilterBuilder(Filmstrip *strip, QWidget *parent = nullptr);
    int ruleCount() const { return 0; }
    void addRule();

signals:
    void changed(bool any, const QStringList &queries);
    void closeRequested();
};

// Shows the picture in the catalog program; false: not done.
bool showInOrvik(const QString &path, QWidget *parent);
