// The Log Input and Export sections of the grading panel.

#include "motion/MotionDocument.h"
#include "ui/Choice.h"
#include "ui/Section.h"
#include "ui/motion/MotionInspector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

// The Format choice is left without items here, because its first item names what the current
// clip's tags suggest; the refresher fills it. The other two choices have fixed lists. User
// choices are written through edit(), and the title and readout come from the document alone.
void MotionInspector::buildInput()
{
    auto *section = new Section(
        QStringLiteral("Log Input"),
        QStringLiteral(
            "Read from the file's tags. Override them only if a gray card does not land where it should."),
        false, content);
    content->layout()->addWidget(section);
    QVBoxLayout *rows = section->contentLayout();

    auto *format = new Choice(QStringLiteral("Format"));
    format->setToolTip(QStringLiteral(
        "Every curve but Apple Log is defined on the code values the camera records; Apple Log and Apple Log "
        "2 "
        "(iPhone) on the 0–1 signal. Apple tags its log footage and a Sony camera names its curve in its own "
        "metadata. For a Lumix, Fujifilm, Canon or Insta360 file the camera's make decides: V-Log, F-Log2 "
        "where "
        "the camera has it (else F-Log), Canon Log 3, I-Log. Anything else is taken for N-Log. A choice here "
        "holds "
        "for this clip; the next one is read from its own tags."));
    auto *levels = new Choice(QStringLiteral("Levels"));
    // The item's data is the number kept in the look, here 0 to 2, and the name is looked up from
    // it. A new level needs this bound raised as well as a name.
    for (int v = 0; v <= 2; ++v)
        levels->addItem(QString::fromStdString(inputLevelsName(v)), v);
    auto *matrix = new Choice(QStringLiteral("Matrix"));
    for (int v = 0; v <= 3; ++v)
        matrix->addItem(QString::fromStdString(inputMatrixName(v)), v);
    QLabel *readout = readoutLabel();
    rows->addWidget(format);
    rows->addWidget(levels);
    rows->addWidget(matrix);
    rows->addWidget(readout);

    // The first item carries -1, which clears the optional so that the clip's tags decide again.
    // Other items carry a log type's number: a choice with data 2 stores 2 as the override.
    connect(format, &Choice::chosen, this, [this](const QVariant &data) {
        const int type = data.toInt();
        edit([type](MotionLook &l) {
            if (type < 0)
                l.format.reset();
            else
                l.format = type;
        });
    });
    connect(levels, &Choice::chosen, this,
            [this](const QVariant &data) { edit([v = data.toInt()](MotionLook &l) { l.levels = v; }); });
    connect(matrix, &Choice::chosen, this,
            [this](const QVariant &data) { edit([v = data.toInt()](MotionLook &l) { l.matrix = v; }); });

    // The first item's text as last built; "none" is a text it never has.
    auto builtFor = std::make_shared<QString>(QStringLiteral("none"));
    // The text last built is held through a shared pointer because it must survive from one
    // refresh to the next, be writable inside a const closure, and stay the same object if the
    // closure is copied.
    refreshers.push_back([this, section, format, levels, matrix, readout, builtFor] {
        const MotionLook &look = document->currentLook();
        // Shows the format in effect, so an override appears in the title, while the first item
        // below goes on naming the guess from the tags.
        section->setTitle(QStringLiteral("Log Input · ") +
                          QString::fromStdString(video::logTypeShortName(document->effectiveFormat())));
        QString first = QStringLiteral("From the file");
        if (const auto &clip = document->clipInfo()) {
            const video::LogGuess guess = video::guessLogType(clip->tags);
            first = QStringLiteral("From the file (%1, %2)")
                        .arg(QString::fromStdString(video::logTypeShortName(guess.logType)),
                             QString::fromStdString(video::guessSourceName(guess.source)));
        }
        // The list is rebuilt only when its first text changes, since a refresh follows every
        // change to the document, even a slider move in another section. Two clips with the same
        // guess and source give the same text and keep the list. The starting "none" makes the
        // first refresh build it.
        if (first != *builtFor) {
            *builtFor = first;
            format->clear();
            format->addItem(first, -1);
            for (const video::LogType type : video::allLogTypes())
                format->addItem(QString::fromStdString(video::logTypeName(type)), int(type));
        }
        // Must follow the rebuild, which drops the old items and their selection. No override maps
        // to -1, the data of the first item.
        format->setValue(look.format ? int(*look.format) : -1);
        levels->setValue(look.levels);
        matrix->setValue(look.matrix);
        const auto &coding = document->coding();
        readout->setVisible(coding.has_value());
        // The bit depth has its own arg() call because the form taking several values accepts only
        // strings. The calls fill the lowest markers left: first %1, then %2, then %3 to %5
        // together.
        if (coding)
            readout->setText(QStringLiteral("Reading %1 · %2-bit %3 · %4 range · %5")
                                 .arg(QString::fromStdString(video::logTypeShortName(coding->logType)))
                                 .arg(coding->bitDepth)
                                 .arg(QString::fromStdString(video::chromaLayoutName(coding->chromaLayout)),
                                      coding->fullRange ? QStringLiteral("full") : QStringLiteral("video"),
                                      QString::fromStdString(coding->matrixName)));
    });
}

// The display choice edits the look like any other control, but the two buttons only pass their
// clicks on as signals; whoever owns the panel runs the export.
void MotionInspector::buildExport()
{
    auto *section = new Section(QStringLiteral("Export"), QString(), true, content);
    content->layout()->addWidget(section);
    QVBoxLayout *rows = section->contentLayout();

    auto *display = new Choice(QStringLiteral("For"));
    // The numbers are the display codes stored in the look, and their order in the list is free.
    // The refresher picks its note by the same codes, so a new item needs a note there too.
    display->addItem(QStringLiteral("Windows displays"), 3);
    display->addItem(QStringLiteral("Apple displays"), 1);
    display->addItem(QStringLiteral("Rec.709 broadcast"), 0);
    QLabel *note = noteLabel(QString());
    auto *buttons = new QWidget;
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 4, 0, 0);
    buttonRow->setSpacing(8);
    QPushButton *movie = exportButton(
        QStringLiteral("Export…"), QStringLiteral("Every frame at full size, with the sound copied as it is "
                                                  "(Ctrl+E)"));
    QPushButton *lut = exportButton(
        QStringLiteral("Export LUT…"),
        QStringLiteral(
            "The print as a 65-point .cube for DaVinci Resolve and other editors, Rec.709 (BT.1886) out, "
            "taking the clip's log the way Resolve reads it: N-Log and V-Log as data levels for a "
            "full-range file like a Zf's and video levels otherwise, Apple Log on its signal. Effects "
            "are not in it."));
    buttonRow->addWidget(movie);
    buttonRow->addWidget(lut);
    buttonRow->addStretch(1);
    rows->addWidget(display);
    rows->addWidget(note);
    rows->addWidget(buttons);

    connect(display, &Choice::chosen, this,
            [this](const QVariant &data) { edit([v = data.toInt()](MotionLook &l) { l.display = v; }); });
    connect(movie, &QPushButton::clicked, this, &MotionInspector::exportRequested);
    connect(lut, &QPushButton::clicked, this, &MotionInspector::exportLUTRequested);

    // Keeps the note and the movie button in step with the document. Code 1 gives the Apple text,
    // 3 the Windows text, and any other value, such as 0, the broadcast text.
    refreshers.push_back([this, display, note, movie] {
        const int encoding = document->currentLook().display;
        display->setValue(encoding);
        note->setText(
            encoding == 1
                ? QStringLiteral(
                      "Looks as it does here in QuickTime, Photos and Safari on a Mac, iPhone or iPad, "
                      "which decode Rec.709 video with a 1.961 power. On a PC it will look a little "
                      "darker.")
            : encoding == 3
                ? QStringLiteral(
                      "Looks as it does here in Windows' Media Player, in browsers and in most players "
                      "and editors on a PC, which show Rec.709 video on the screen as it is: written "
                      "with the sRGB curve the screen decodes. On a Mac, iPhone or iPad it will look a "
                      "little lighter.")
                : QStringLiteral("For a BT.1886 reference monitor or TV, which decode with a 2.4 power. On a "
                                 "computer it will look lighter and flatter than here."));
        // A movie needs a clip, and a second export cannot be started from here while one is
        // running. This is worked out only during a refresh, so it reflects the state at the last
        // one.
        movie->setEnabled(document->clipInfo().has_value() && !document->isExporting());
    });
}
