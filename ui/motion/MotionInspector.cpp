/*
 * Builds the grading panel and keeps it in step with the document. The constructor runs the build
 * methods, which fill the column and register bindings and refreshers, then connects to the
 * document and refreshes once to load the values. A user's move reaches the document through
 * edit() or a binding's setter, and refresh() brings the result back to the controls.
 */
#include "ui/motion/MotionInspector.h"

#include "motion/MotionDocument.h"
#include "ui/ParamSlider.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QLabel *readoutLabel()
{
    auto *label = new QLabel;
    label->setWordWrap(true);
    label->setFont(theme::monoFont(10));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::faintTextColor());
    label->setPalette(palette);
    return label;
}

QPushButton *exportButton(const QString &text, const QString &tooltip)
{
    auto *button = new QPushButton(text);
    button->setToolTip(tooltip);
    button->setFont(theme::smallFont());
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: #3a3a3a; color: #e6e6e6; border: 1px solid "
                       "#4a4a4a; border-radius: 5px; padding: 3px 12px; }"
                       "QPushButton:hover { background: #474747; }"
                       "QPushButton:disabled { color: #666; }"));
    return button;
}

MotionInspector::MotionInspector(MotionDocument &doc, int vocabulary, QWidget *parent)
    : QScrollArea(parent), document(&doc), darkroom(vocabulary), content(new QWidget)
{
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 0, 12, 24);
    column->setSpacing(0);
    setWidget(content);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(306);
    setFrameShape(QFrame::NoFrame);
    QPalette palette = content->palette();
    palette.setBrush(QPalette::Window, theme::panelColor());
    for (QWidget *w : {content, viewport()}) {
        w->setAutoFillBackground(true);
        w->setPalette(palette);
    }

    buildStocks();
    buildExposure();
    buildTone();
    buildColour();
    buildEffects();
    buildInput();
    buildExport();
    // Comes after the sections so that spare height gathers below them.
    column->addStretch(1);

    connect(document, &MotionDocument::changed, this, &MotionInspector::refresh);
    refresh();
}

MotionInspector::~MotionInspector()
{
    refreshers.clear();
    bindings.clear();
}

// The change is made on a copy and handed over whole, so the document never sees a half-made edit.
void MotionInspector::edit(const std::function<void(MotionLook &)> &change)
{
    MotionLook next = document->currentLook();
    change(next);
    document->setLook(next);
}

ParamSlider *MotionInspector::specSlider(const std::function<ControlSpec()> &spec,
                                         const std::function<double()> &get,
                                         const std::function<void(double)> &set,
                                         const std::function<double()> &defaultValue)
{
    const ControlSpec s = spec();
    // The default of 0 is a placeholder until refresh() sets the real one.
    auto *slider =
        new ParamSlider(darkroom ? s.darkroomName : s.photographicName, s.min, s.max, 0, s.decimals, s.unit);
    bindings.push_back({slider, spec, get, set, defaultValue});
    // The spec is asked for again at each move, because its scale may have changed since the
    // slider was built.
    connect(slider, &ParamSlider::valueChanged, this,
            [spec, set](double shown) { set(spec().fromShown(shown)); });
    return slider;
}

void MotionInspector::refresh()
{
    // Name and range go in before the value, so the value meets the new limits. Default and value
    // are both converted to the shown scale, while the tooltip takes the stored number.
    for (const SpecBinding &b : bindings) {
        const ControlSpec s = b.spec();
        const double stored = b.get();
        b.slider->setName(darkroom ? s.darkroomName : s.photographicName);
        b.slider->setRange(s.min, s.max);
        b.slider->setDefault(s.toShown(b.defaultValue()));
        b.slider->setValue(s.toShown(stored));
        b.slider->setTip(s.tooltip(darkroom != 0, stored));
    }
    for (const auto &refreshSection : refreshers)
        refreshSection();
}
