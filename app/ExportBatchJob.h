#pragma once
// The command line's batch export: the pictures given, each through its own
// Look, as JPEGs into a folder, without the window.

#include <memory>

class Document;
struct CommandLine;

// Runs the event loop until the batch ends; returns the process's exit code
// (0 when every picture was written, 1 otherwise).
int runExportBatchJob(Document &document, const CommandLine &commandLine);

// Ends the process with `code` once everything of the batch is out: the
// Document gone (its threads joined, its edits saved), every background job
// done (the quick previews' side files), the settings and the standard
// streams written. What is left (the application object, the libraries'
// objects) holds nothing of the user's.
[[noreturn]] void endExportBatchRun(std::unique_ptr<Document> &document, int code);
