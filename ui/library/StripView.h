#pragma once
// The list view of the filmstrip: one row of tiles that scrolls sideways with
// a short eased animation, or (isGrid) wrapping rows of the grid page. Its
// keys and Ctrl+wheel reach the strip through three callbacks.

#include <QListView>

#include <functional>

class QKeyEvent;
class QVariantAnimation;

class StripView : public QListView {
public:
    explicit StripView(QWidget *parent = nullptr);
    ~StripView() override;

    bool isGrid = false;
    std::function<void(int)> onZoomStep;
    std::function<void()> onActivate;
    std::function<void(QKeyEvent *)> onDeleteKey;

    double target() const { return scrollTarget; }

protected:
    bool event(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    QVariantAnimation *scrollAnimation;
    double scrollTarget = 0;
};
