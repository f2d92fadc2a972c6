// The toolbar along the top of the window.

#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "io/ExportFormat.h"
#include "motion/MotionDocument.h"
#include "platform/AppSettings.h"
#include "ui/HelpMarks.h"
#include "ui/Theme.h"
#include "ui/mainwindow/WindowParts.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

// Fills the bar from left to right in the order of the add calls, then sorts the items that belong
// to one mode into two lists. The document, the motion document and the shared actions (copy,
// paste, crop and so on) are used here, not made, so they must exist before this runs.
void MainWindow::buildToolbar()
{
    QToolBar *bar = addToolBar(QStringLiteral("Toolbar"));
    bar->setObjectName(QStringLiteral("toolbar")); // saveState and restoreState find it by name
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setStyleSheet(
        QStringLiteral("QToolBar { background: #2a2a2a; border: none; border-bottom: 1px solid black; "
                       "padding: 4px 8px; spacing: "
                       "6px; }QToolButton { padding: 4px 10px; border-radius: 5px; }QToolButton:hover { "
                       "background: #3a3a3a; "
                       "}QToolButton:checked { background: #4a4a4a; }QToolButton:disabled { color: #666; }"));

    QAction *open = bar->addAction(QStringLiteral("Open"));
    open->setToolTip(QStringLiteral("Open a RAW file, or in Motion a log clip (Ctrl+O)"));
    connect(open, &QAction::triggered, this, [this] { openDialog(); });

    surroundGroup = new QButtonGroup(this);
    QWidget *surroundRow = segmentedRow(
        {QStringLiteral("Dark"), QStringLiteral("Gray"), QStringLiteral("White")}, surroundGroup);
    surroundRow->setToolTip(
        QStringLiteral("Surround: dark, middle gray or white. Brightness and color are judged against their "
                       "surround: the same "
                       "print reads heavy against white and washed against black. Ctrl+B cycles."));
    // The id is the button's place in the row: 0 dark, 1 gray, 2 white. idClicked comes only from
    // a user's click, so checking a button from code to show the current state does not call back
    // into the window.
    connect(surroundGroup, &QButtonGroup::idClicked, this, [this](int id) { setSurround(id); });
    bar->addWidget(surroundRow);

    browseEditGroup = new QButtonGroup(this);
    QWidget *browseEditRow =
        segmentedRow({QStringLiteral("Browse"), QStringLiteral("Edit")}, browseEditGroup);
    browseEditGroup->button(1)->setChecked(true);
    browseEditRow->setToolTip(QStringLiteral(
        "Browse: flip through the folder's pictures at once (B). Edit: develop the picture chosen (E)."));
    connect(browseEditGroup, &QButtonGroup::idClicked, this, [this](int id) { setBrowsing(id == 0, true); });
    // A widget in a toolbar is shown and hidden through the action that addWidget returns, not
    // through the widget itself, so the action is what is kept.
    browseEditItem = bar->addWidget(browseEditRow);

    modeGroup = new QButtonGroup(this);
    QWidget *modeRow = segmentedRow({QStringLiteral("Stills"), QStringLiteral("Motion")}, modeGroup);
    modeRow->setToolTip(QStringLiteral("Stills: a RAW photo through film and paper. Motion: a log clip, with "
                                       "playback, clip export and LUTs. Ctrl+1 and Ctrl+2 switch."));
    connect(modeGroup, &QButtonGroup::idClicked, this, [this](int) { showStills(); });
    bar->addWidget(modeRow)->setVisible(false);

    const QString newTip = QStringLiteral("How pictures you have not edited yet open. RAW: as the RAW file, "
                                          "with no film, for a plain RAW edit. Lab: "
                                          "through film and paper, as Presets › New Pictures Open With has "
                                          "it (the last film, a film you chose, or a "
                                          "preset). Pictures you have edited open as you left them, and any "
                                          "picture can go either way in the Film & "
                                          "Paper panel.");
    // Label and buttons share one widget, so a single action shows or hides both. It is made
    // without a parent; the bar takes it over in addWidget.
    auto *newRow = new QWidget;
    auto *newLayout = new QHBoxLayout(newRow);
    newLayout->setContentsMargins(0, 0, 0, 0);
    newLayout->setSpacing(6);
    auto *newLabel = new QLabel(QStringLiteral("New photos open in"), newRow);
    newLabel->setStyleSheet(QStringLiteral("color: #9a9a9a;"));
    newLabel->setToolTip(newTip);
    newLayout->addWidget(newLabel);
    newPicturesGroup = new QButtonGroup(this);
    newLayout->addWidget(segmentedRow({QStringLiteral("RAW"), QStringLiteral("Lab")}, newPicturesGroup));
    newRow->setToolTip(newTip);
    connect(newPicturesGroup, &QButtonGroup::idClicked, this,
            [this](int id) { document->setNewPicturesFilmEdit(id == 1); });
    // The mode's numbers run against the button ids: mode 1 checks button 0, RAW, and every other
    // mode checks button 1, Lab. A click goes the other way as a yes or no, where id 1 means a
    // film edit.
    newPicturesGroup->button(document->newPicturesModeNow() == 1 ? 0 : 1)->setChecked(true);
    QAction *newItem = bar->addWidget(newRow);

    helpButton = new QToolButton;
    helpButton->setText(QStringLiteral("? Help"));
    helpButton->setCheckable(true);
    helpButton->setCursor(Qt::PointingHandCursor);
    helpButton->setToolTip(
        QStringLiteral("Shows a ? beside each slider and switch: click it for what that control does."));
    // Set before the connection below: unlike idClicked, toggled also fires when code changes the
    // state, and would send the value just read straight back to setHelpMarksShown.
    helpButton->setChecked(helpMarksShown());
    // %1, the accent color, fills both the background and the border of the checked button; %2 is
    // its text.
    helpButton->setStyleSheet(
        QStringLiteral(
            "QToolButton { color: #d8d8d8; background: #2e2e2e; border: 1px solid #454545; "
            "border-radius: 5px; padding: 3px 10px; margin-left: 6px; }QToolButton:hover { background: "
            "#383838; }QToolButton:checked { background: %1; color: %2; border-color: %1; }")
            .arg(theme::accentColor().name(), theme::darkColor().name()));
    connect(helpButton, &QToolButton::toggled, this, [](bool on) { setHelpMarksShown(on); });
    QAction *helpItem = bar->addWidget(helpButton);

    copyAction->setToolTip(
        QStringLiteral("Copy this image's settings to paste onto another (Ctrl+Shift+C): film, "
                       "paper, filter, every slider and auto, and white balance."));
    for (QAction *action :
         {copyAction, pasteAction, resetAllAction, cropAction, hideMaskLinesAction, loupeAction})
        bar->addAction(action);
    bar->addAction(logFootageAction);

    exportFormatBox = new QComboBox;
    for (int i = 0; i < 3; ++i)
        exportFormatBox->addItem(exportFormatName(i), i);
    exportFormatBox->setToolTip(QStringLiteral("The format Export writes."));
    // Keeps a stored number within the three entries: 7 becomes 2, -1 becomes 0, and a missing
    // setting gives 0. An index outside the list would leave the box with nothing chosen.
    exportFormatBox->setCurrentIndex(
        std::clamp(appSettings()->value(QStringLiteral("exportFormat"), 0).toInt(), 0, 2));
    // activated reports only a user's choice, so restoring the index above writes nothing. The
    // setting holds the index itself, so reordering the formats would change what a stored number
    // means.
    connect(exportFormatBox, &QComboBox::activated, this,
            [](int index) { appSettings()->setValue(QStringLiteral("exportFormat"), index); });
    QAction *formatItem = bar->addWidget(exportFormatBox);

    clipFormatBox = new QComboBox;
    for (int i = 0; i < 2; ++i)
        clipFormatBox->addItem(QString::fromStdString(exportCodecName(i)), i);
    clipFormatBox->setToolTip(
        QStringLiteral("The clip's format: ProRes 422 HQ for editing and grading further, HEVC "
                       "10-bit for sharing."));
    // The look is set as a whole: take the current one, change only its codec and hand it back, so
    // that the rest of the look stays as it was. The codec number comes from the item's data.
    connect(clipFormatBox, &QComboBox::activated, this, [this](int index) {
        MotionLook look = motionDocument->currentLook();
        look.codec = clipFormatBox->itemData(index).toInt();
        motionDocument->setLook(look);
    });
    QAction *clipItem = bar->addWidget(clipFormatBox);

    toolbarExportAction = bar->addAction(QStringLiteral("Export"));
    connect(toolbarExportAction, &QAction::triggered, this, [this] { exportCurrent(); });

    // Each format box goes with its own mode: the picture format with stills, the clip format with
    // motion. Open, the surround row and Export are in neither list, and the Browse and Edit row
    // has its own member, so whatever goes through these lists leaves them alone. A new item that
    // belongs to one mode must be added here too.
    stillsToolbarItems = {newItem,        helpItem,   copyAction,          pasteAction,
                          resetAllAction, cropAction, hideMaskLinesAction, loupeAction,
                          formatItem};
    motionToolbarItems = {logFootageAction, clipItem};
}
