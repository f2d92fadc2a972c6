#pragma once
// Stand-in for the filmstrip and the browse view until they land: the
// interface the main window uses, a label saying the strip is not there yet,
// and no listing at all (its shown list stays empty). Delete with the real ones.

#include <QImage>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QWidget>

class Filmstrip : public QWidget {
    Q_OBJECT
public:
    explicit Filmstrip(QWidget *parent = nullptr);

    void setFolder(const QString &folder);
    void showCollection(const QString &id);
    void step(int delta);
    void rereadRatings(const QStringList &paths);
    void refreshFacts();
    void setChooseFolderVisible(bool visible);
    void setGrid(bool grid);
    QListView *makeGridView();
    void setBrowsing(bool on);
    void setCollapsed(bool collapsed);
    void setCurrent(const QString &path);
    void markEdited(const QString &path);
    void setEditedThumbnail(const QString &path, const QImage &image);
    void setFilters(bool any, const QStringList &queries);
    QString nextAfter(const QStringList &paths) const;
    void removeFiles(const QStringList &paths);

    // What the window reads.
    QString folder() const { return folderPath; }
    QStringList shownFiles() const { return {}; }
    QString browsedPicture() const { return {}; }
    bool gridNow() const { return grid; }
    bool collapsedNow() const { return collapsed; }

signals:
    void openRequested(const QString &path);
    void syncRequested(const QStringList &files);
    void exportRequested(const QStringList &files);
    void hdrRequested(const QStringList &files);
    void quickPreviewsRequested(const QStringList &files, bool build);
    void folderChanged(const QString &folder);
    void collectionChanged(const QString &id);
    void fullViewRequested();
    void filtersRequested();
    void orvikRequested(const QString &path);
    void deleteRequested(const QStringList &files);

private:
    QString folderPath;
    bool grid = false;
    bool collapsed = false;
};

class BrowseView : public QWidget {
    Q_OBJECT
public:
    explicit BrowseView(Filmstrip *strip, QWidget *parent = nullptr);
    void reload() {}
    void showPicture(const QString &) {}
    void toggleFullView();

signals:
    void editRequested();
    void rateRequested(const QString &path);
};
