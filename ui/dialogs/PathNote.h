#pragma once
// A small note that shows a path: it wraps at word boundaries like a
// word-wrapped label and, where one part of the path (a file name without
// blanks) is wider than the line, inside that part too, so no end of the
// path is ever cut off at the dialog's edge.

#include <QLabel>

class QTextLayout;

class PathNote : public QLabel {
public:
    using QLabel::QLabel;

    // Shows the text and asks for the height of all its lines.
    void setPath(const QString &path);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // A window does not grow for a label's height-for-width by itself: a
    // minimum height does it, so the last line (its underscores and all)
    // is never cut at the bottom.
    void fitHeight();
    // Breaks the text into lines of at most `width` pixels; their height.
    qreal layOut(QTextLayout &layout, qreal width) const;
};
