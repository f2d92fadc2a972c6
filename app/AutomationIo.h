#pragma once
// What the scripted run's steps share: its report lines written and flushed
// at once, and its waits, which run the event loop so that the window keeps
// working in between.

#include <QByteArray>

#include <functional>

class Document;

namespace automation {

void writeOut(const QByteArray &text); // standard output, flushed
void writeErr(const QByteArray &text); // standard error

// The grey-level line of the shown image; nothing for an empty one.
void printLevels(const Document &document);

// Runs the event loop for ms milliseconds.
void waitEvents(int ms);
// Runs the event loop for 700 ms, so that queued work, repaints and timers run.
void settleEvents();
// Handles the events that have arrived, first sleeping until one does or ms
// pass: a step that watches for a state between its checks takes no core
// from the work it waits for (on one core a busy poll took much of the decode's share).
void waitForEvents(int ms);
// Handles events, at most 5 ms apart, until done() or limitMs; done()'s last answer.
bool pollUntil(const std::function<bool()> &done, int limitMs);

} // namespace automation
