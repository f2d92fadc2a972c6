#pragma once
// The left dock of the stills page: FOLDERS (pinned folders over a tree of
// every folder and drive) and COLLECTIONS (the own collections and sets, with
// the exchange with ORVIK). It reports what the user picks; the main window
// calls back showFolder / showCollection when the filmstrip changes, so the
// panel always highlights what the filmstrip shows.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QFileSystemModel;
class QMenu;
class QModelIndex;
class QListWidget;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTimer;
class QVBoxLayout;

#include <QPersistentModelIndex>
#include <QPoint>

class FolderPanel : public QWidget {
    Q_OBJECT

public:
    // The panel's modal questions, replaceable so tests can answer them.
    struct Prompts {
        // A one-line text; none when cancelled.
        std::function<std::optional<QString>(const QString &title, const QString &label, const QString &text)>
            text;
        // A Yes/No question; true for Yes.
        std::function<bool(const QString &title, const QString &question)> confirm;
        // An outcome in a message box: a warning or an information.
        std::function<void(bool warning, const QString &title, const QString &text)> tell;
        // A folder to pin, starting in `start`; empty when cancelled.
        std::function<QString(const QString &start)> folder;
    };

    explicit FolderPanel(QWidget *parent = nullptr);
    ~FolderPanel() override;

    void showFolder(const QString &folder);
    void showCollection(const QString &id);
    void pinFolderDialog();
    void pin(const QString &folder);
    void unpin(const QString &folder);

    void rebuildCollections();
    void collectionMenu(const QPoint &position);
    void addCollectionMenu(QWidget *button);
    void newCollectionDialog(bool set, const QString &parentId);

    // The menus as built for a position or the "+" button, without opening
    // them (the callers exec them at the pointer).
    QMenu *buildCollectionMenu(const QString &id);
    QMenu *buildAddCollectionMenu();
    QMenu *buildFolderMenu(const QString &path, bool pinnedEntry);

    QStringList pinned;
    QString currentCollection;
    QString shownFolder;
    bool syncing = false;
    bool following = false;
    QTimer *followTimer = nullptr;
    QElapsedTimer followClock;
    // Milliseconds since following started; the follow clock unless a test
    // puts in its own.
    std::function<qint64()> followElapsed;
    Prompts prompts;

    // Read by tests.
    QListWidget *pinnedListWidget() const { return pinnedList; }
    QTreeView *folderTreeView() const { return folderTree; }
    QTreeWidget *collectionsTreeWidget() const { return collectionsTree; }
    QFileSystemModel *folderModel() const { return model; }
    QWidget *foldersSection() const { return foldersBody; }
    QWidget *collectionsSection() const { return collectionsBody; }
    QToolButton *foldersHeaderButton() const { return foldersHeader; }
    QToolButton *collectionsHeaderButton() const { return collectionsHeader; }

signals:
    void folderChosen(const QString &folder);
    void collectionChosen(const QString &id);
    void quickPreviewsRequested(const QString &folder, bool build);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setSectionOpen(QWidget *body, QToolButton *header, bool open);
    void refillPinned();
    void buildCollectionsSection(QWidget *plusButton);
    void fitCollectionsHint();
    void onCurrentFolderChanged(const QModelIndex &index);
    void onCollectionClicked(const QString &id);
    void exchange(bool send, const QStringList &ids);
    void anchorAtPointer();
    void keepAnchorInPlace();

    QVBoxLayout *layout = nullptr;
    QWidget *foldersBody = nullptr;
    QWidget *collectionsBody = nullptr;
    QToolButton *foldersHeader = nullptr;
    QToolButton *collectionsHeader = nullptr;
    QTreeWidget *collectionsTree = nullptr;
    QListWidget *pinnedList = nullptr;
    QFileSystemModel *model = nullptr;
    QTreeView *folderTree = nullptr;
    // Where the pointer rests over the tree, and the row it found there with
    // that row's top, kept while rows come and go.
    std::optional<QPoint> pointer;
    QPersistentModelIndex heldRow;
    int heldTop = 0;
};
