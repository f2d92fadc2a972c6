#pragma once
// One collapsible card of the develop panel: a 32-px title bar over a body of
// rows. Its open state and tint are remembered per title (the first title it
// was given, so renaming keeps its settings).

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

// The small grey explanatory label used under titles and across the panels.
QLabel *noteLabel(const QString &text, QWidget *parent = nullptr);

class Section : public QWidget {
    Q_OBJECT

public:
    class Header : public QAbstractButton {
    public:
        explicit Header(const QString &title, bool open, QWidget *parent);
        void setOpen(bool open);
        void setRearranging(bool on);
        bool isRearranging() const { return rearranging_; }
        QToolButton *onOff() const { return onOff_; }
        void addOnOff(const QString &tooltip);
        // The rectangle the title is written in.
        QRect textRect() const;

        Section *section = nullptr;

    protected:
        void paintEvent(QPaintEvent *event) override;
        void resizeEvent(QResizeEvent *event) override;
        void mousePressEvent(QMouseEvent *event) override;
        void mouseMoveEvent(QMouseEvent *event) override;
        void mouseReleaseEvent(QMouseEvent *event) override;

    private:
        void placeOnOff();

        bool open_;
        bool rearranging_ = false;
        bool moving_ = false;
        QToolButton *onOff_ = nullptr;
    };

    Section(const QString &title, const QString &note, bool openByDefault, QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return contentLayout_; }
    void setExpanded(bool open);
    bool isExpanded() const { return open_; }
    void setTint(const QColor &colour);
    QColor tint() const { return tint_; }
    void addOnOff(const QString &tooltip);
    void setOn(bool on);
    void setRearranging(bool on);
    void setListed(bool listed);
    void setVisible(bool visible) override;
    // What the panel last asked of setVisible, apart from the tool tab's listing.
    bool isWanted() const { return wanted_; }
    // The title the section was made with: its name in settings and lookups.
    QString key() const { return keyTitle_; }
    QString title() const;
    void setTitle(const QString &text);
    void setNote(const QString &text);
    Header *header() const { return header_; }

    // The title band's gradient stops for a tint (invalid: the default grey).
    static std::pair<QColor, QColor> bandColors(const QColor &tint);

signals:
    void openedByUser();
    void expandedChanged(bool expanded);
    void menuRequested(QPoint global);
    void switched(bool on);
    void moveDragged(int globalY);
    void moveDropped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyVisibility();

    bool listed_ = true;
    bool wanted_ = true;
    QColor tint_;
    QString keyTitle_;
    Header *header_;
    QLabel *note_;
    QWidget *body_;
    QVBoxLayout *contentLayout_;
    bool open_;
};
