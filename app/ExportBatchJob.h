#pragma once
// The command line's batch export: the pictures given, each through its own
// Look, as JPEGs into a folder, without the window.

class Document;
struct CommandLine;

// Runs the event loop until the batch ends; returns the process's exit code
// (0 when every picture was written, 1 otherwise).
int runExportBatchJob(Document &document, const CommandLine &commandLine);
