#pragma once
// One picture large while the user walks through the filmstrip in browse
// mode: the shown picture and its nearest neighbours decoded at screen size
// on a pool of its own (at most 8 held), a status line, an edited badge,
// overlay buttons, an info panel, and a frameless full-screen view.

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <memory>

class Filmstrip;
class MetadataForm;
class QLabel;
class QScrollArea;
class QThreadPool;
class QTimer;
class QToolButton;

class BrowseView : public QWidget {
    Q_OBJECT
public:
    struct Wanted {
        QMutex mutex;
        QSet<QString> paths;
    };

    explicit BrowseView(Filmstrip *strip, QWidget *parent = nullptr);
    ~BrowseView() override;

    void showPicture(const QString &path);
    void reload();
    // Drops the pictures held for these files; the one shown loads again.
    void forgetPictures(const QStringList &paths);
    // A new look of a picture (rendered after its settings changed), taken
    // in place of the one held or loading.
    void takeLook(const QString &path, const QImage &image);
    void setInfoShown(bool on);
    void toggleFullView();

    // What the window, the full view and tests read.
    QString currentPath() const { return current; }
    QImage shownImage() const;
    Filmstrip *filmstrip() const { return strip; }
    QStringList wantedPaths() const;
    QStringList heldPaths() const { return recent; }
    bool infoShown() const;
    QString infoText() const { return shownInfo; }
    QWidget *fullScreenView() const { return fullView; }
    MetadataForm *metadataForm() const { return form; }

signals:
    void pictureChanged();
    void editRequested();
    void rateRequested(const QString &path);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshInfo();
    void infoReady(const QString &path, const QString &html);
    void layoutOverlay();
    void loadPicture(const QString &path, int priority);
    void pictureLoaded(const QString &path, const QImage &image);
    void evict(bool keepCurrent);

    Filmstrip *strip;
    QString current;
    QHash<QString, QImage> images;
    QStringList recent;
    QStringList loading;
    // Bumped when a picture's look is handed in or its file forgotten: a
    // load begun before then read the old file and is let go.
    QHash<QString, quint64> generation;
    QThreadPool *pool;
    std::shared_ptr<Wanted> wanted;
    QToolButton *editButton;
    QToolButton *rateButton;
    QToolButton *infoButton;
    QScrollArea *infoPanel;
    QLabel *infoLabel;
    MetadataForm *form;
    QTimer *infoTimer;
    QString shownInfo;
    bool infoBusy = false;
    QWidget *fullView = nullptr;
};
