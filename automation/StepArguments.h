#pragma once
// The arguments of the test script's library, highlight, pop-up and sweep
// steps, read as the steps use them, and the lines those steps print whose
// parts are worked out here rather than in the window.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace automation {

// "key=value" split at the first "=" only: the value keeps any further "=".
// Without "=" the whole text is the key and the value is empty.
struct Assignment {
    QString key;
    QString value;
};
Assignment assignmentFrom(const QString &text);

// "meta-write=": assignments joined by ";" (empty ones dropped), each value
// text split at "|" with empty parts kept (an empty value text is an empty
// list); a key given twice keeps its last list. A final "!" forces the write.
struct MetaWrite {
    QHash<QString, QStringList> fields;
    bool force = false;
};
MetaWrite metaWriteFrom(const QString &argument);

// "meta-write: %s%s %s %s": the outcome word of the writer's status (0
// written, 1 conflict, 2 failed, 3 skipped, else failed), " (to a sidecar)",
// the keys joined by "," and the message.
QByteArray metaWriteLine(int status, bool sidecar, const QStringList &keys, const QString &message);

// "highlights=MODE[!]" and "filmic-fill=HUE:AMOUNT[!]": a final "!" applies
// the edit quickly, without waiting or printing.
bool quickEntry(const QString &entry);
// The mode with every "!" removed.
QString highlightModeFrom(const QString &argument);
struct FillEdit {
    double hue = 0;
    double amount = 0;
};
// Without its final "!" when quick; parts that are missing or not numbers are 0.
FillEdit fillEditFrom(const QString &argument, bool quick);

// "open-time=PATH[|WAIT]": the wait is 2500 ms without "|", else the second
// part as a whole number (0 when it is not one).
struct OpenTime {
    QString picture;
    int waitMs = 2500;
};
OpenTime openTimeFrom(const QString &argument);

// "popup-type=TEXT[!]": the text up to the first "!"; Return is pressed only
// when the entry ends with "!".
struct PopupTyping {
    QString text;
    bool pressReturn = false;
};
PopupTyping popupTypingFrom(const QString &argument);

// "set-rules=": the queries between ";", empty ones dropped.
QStringList rulesFrom(const QString &argument);

// HALVEX_SWEEP_MS: the pause after each step of the hover sweep; 40 ms
// unless it reads as a whole number of at least 1.
int sweepPauseMs(const std::optional<QString> &value);

// The hover sweep's chain of widgets under the pointer: "Class/name " for
// each, added only while the chain is shorter than 300 characters.
void addToChain(QString &chain, const QString &className, const QString &objectName);

// "sweep y=%d under [%s] first=%d enabled=%d modal=%d popup=%d hit=%s", with
// the chain's first 160 characters.
struct SweepPoint {
    int y = 0;
    QString hit; // the row's text, "-" for none
    int firstTop = 0;
    int enabled = 0;
    bool modal = false;
    bool popup = false;
    QString chain;
};
QByteArray sweepLine(const SweepPoint &point);

} // namespace automation
