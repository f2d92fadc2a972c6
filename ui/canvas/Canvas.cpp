// The canvas's children, timers and connections to the Document.

#include "ui/canvas/Canvas.h"

#include "document/Document.h"
#include "document/DocumentChanges.h"
#include "ui/Theme.h"
#include "ui/canvas/WaitingCards.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// The functions ask Qt at each call, so they report the buttons and keys of that moment and not
// those at construction.
Canvas::Platform machinePlatform()
{
    Canvas::Platform p;
    p.primaryButtonDown = [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); };
    p.keyboardModifiers = [] { return QGuiApplication::keyboardModifiers(); };
    return p;
}

} // namespace

Canvas::Canvas(Document &document, QWidget *parent)
    : Canvas(document, machinePlatform(), testswitches::canvas(), parent)
{
}

Canvas::Canvas(Document &document, Platform platformIn, testswitches::Canvas switchesIn, QWidget *parent)
    : QWidget(parent), doc(document), platform(std::move(platformIn)), switches(std::move(switchesIn))
{
    setMinimumSize(600, 400);
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A filter on the application object sees events bound for other widgets too, so eventFilter
    // has to let through what it does not handle.
    QCoreApplication::instance()->installEventFilter(this);

    const QColor accent = theme::accentColor();
    openButton = new QPushButton(QStringLiteral("Open…"), this);
    openButton->setCursor(Qt::PointingHandCursor);
    openButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #181818; border: none; "
                                             "border-radius: 5px; padding: 4px 14px; }"
                                             "QPushButton:hover { background: %2; }")
                                  .arg(accent.name(), accent.lighter(115).name()));
    connect(openButton, &QPushButton::clicked, this, &Canvas::openRequested);

    // Without tracking, move events arrive only while a button is down, and the hover cursors and
    // the brush ring would not follow the pointer.
    setMouseTracking(true);
    connect(&doc, &Document::loupeChanged, this, qOverload<>(&QWidget::update));

    // updateCropBar uses the bar, its label and the level button without null checks, so they are
    // built before the connections below.
    buildCropBar();

    leaderCanister = waiting::loadLeaderPixmap(QStringLiteral(":/branding/leader-canister.png"));
    leaderStrip = waiting::loadLeaderPixmap(QStringLiteral(":/branding/leader-strip.png"));

    animationTimer = new QTimer(this);
    connect(animationTimer, &QTimer::timeout, this, &Canvas::repaintWaitingCards);

    // Slots of one signal run in the order of connection: the waiting cards
    // first, then the zoom reset or the crop bar.
    connect(&doc, &Document::imageChanged, this, &Canvas::updateWaitingAnimations);
    documentchanges::follow(doc, this, Document::everyArea, [this] { updateWaitingAnimations(); });
    connect(&doc, &Document::imageChanged, this, &Canvas::resetOnNewPicture);
    documentchanges::follow(doc, this, Document::everyArea, [this] { updateCropBar(); });
}

Canvas::~Canvas()
{
    // The application object may already be gone when the canvas is destroyed, hence the check.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

// Builds the bar hidden; updateCropBar shows, fills and places it. The buttons only call the
// Document, and the bar follows from the change the Document reports.
void Canvas::buildCropBar()
{
    cropBar = new QWidget(this);
    cropBar->setObjectName(QStringLiteral("cropBar"));
    cropBar->setAttribute(Qt::WA_StyledBackground);
    // The #cropBar selector keeps the rounded dark background on the bar itself and off its
    // children.
    cropBar->setStyleSheet(
        QStringLiteral("#cropBar { background: rgba(40, 40, 40, 225); border-radius: 14px; }"
                       "QLabel { color: #a0a0a0; }"
                       "QPushButton { background: #3a3a3a; color: #e6e6e6; border: none; border-radius: 5px; "
                       "padding: 3px 10px; }"
                       "QPushButton:checked { background: %1; color: #181818; }"
                       "QPushButton:hover:!checked { background: #474747; }")
            .arg(theme::accentColor().name()));
    auto *layout = new QHBoxLayout(cropBar);
    layout->setContentsMargins(12, 4, 6, 4);
    layout->setSpacing(8);
    cropHint = new QLabel(cropBar);
    cropHint->setFont(theme::smallFont());
    levelButton = new QPushButton(QStringLiteral("Level"), cropBar);
    levelButton->setCheckable(true);
    levelButton->setToolTip(QStringLiteral("Draw a line on the picture along a horizon, or along an upright, "
                                           "and the picture is leveled to it."));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), cropBar);
    auto *done = new QPushButton(QStringLiteral("Done"), cropBar);
    for (QPushButton *b : {levelButton, cancel, done}) {
        b->setFont(theme::smallFont());
        // A click on the bar leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
    }
    layout->addWidget(cropHint);
    layout->addWidget(levelButton);
    layout->addWidget(cancel);
    layout->addWidget(done);
    cropBar->hide();
    // The clicked signal comes only from the user. The setChecked call in updateCropBar emits
    // toggled but not clicked, so following the Document does not write back into it.
    connect(levelButton, &QPushButton::clicked, &doc, [this](bool checked) { doc.setLevelTool(checked); });
    connect(cancel, &QPushButton::clicked, &doc, [this] { doc.endCropping(false); });
    connect(done, &QPushButton::clicked, &doc, [this] { doc.endCropping(true); });
}

// Brings the button and the bar in line with the Document. It runs for changes in every area, so
// it must be harmless to repeat.
void Canvas::updateCropBar()
{
    openButton->setVisible(doc.image().isNull());
    const bool cropping = doc.croppingNow();
    cropBar->setVisible(cropping);
    levelButton->setChecked(doc.levelToolNow());
    // Zoom and pan go back to fit only when cropping starts or ends. Without the remembered state,
    // every edit made while cropping would throw away the user's zoom.
    if (cropping != rememberedCropping) {
        rememberedCropping = cropping;
        zoom = 1;
        pan = {};
    }
    cropHint->setText(doc.levelToolNow()
                          ? QStringLiteral("Draw a line along something that should be level or upright")
                          : QStringLiteral("Drag a corner or an edge · drag inside to move"));
    // The size depends on the hint just set, so the bar is resized before it is centred: 400 wide
    // in a canvas of 1000, it starts at x = 300. resizeEvent places it the same way.
    cropBar->adjustSize();
    cropBar->move(width() / 2 - cropBar->width() / 2, 8);
    update();
}
