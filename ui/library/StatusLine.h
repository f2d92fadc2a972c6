#pragma once
// The filmstrip's status line: where the pictures come from (a folder or a
// collection), their count, and a note (a subfolder, a listing under way).
// When the line is narrower than its text, the place is elided in the middle
// and the note on the right, so the count stays readable. The header gives
// the line its least width where it can (leastWidth).

#include <QLabel>
#include <QString>

class QFontMetrics;

namespace statusline {

struct Parts {
    QString place; // elided in the middle
    QString count; // kept whole while it fits
    QString note;  // elided on the right, dropped first

    QString whole() const { return place + count + note; }
};

// The text of the parts as it fits in width pixels of these metrics.
QString fitted(const Parts &parts, const QFontMetrics &metrics, int width);
// The least width that still shows the count and a short place.
int leastWidth(const Parts &parts, const QFontMetrics &metrics);

} // namespace statusline

class StatusLine : public QLabel {
public:
    explicit StatusLine(QWidget *parent = nullptr);

    void setParts(const statusline::Parts &parts);
    // The text before fitting.
    QString wholeText() const { return parts.whole(); }
    // The room that shows the count and a short place.
    int leastWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refit();

    statusline::Parts parts;
};
