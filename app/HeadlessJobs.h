#pragma once
// The batch jobs that run without a window.

class Document;
struct CommandLine;

enum class HeadlessJob { HdrMerge, OrvikCollections, DerivedDng, ExportBatch };

// Runs the job and returns the process's exit code.
int runHeadlessJob(HeadlessJob job, Document &document, const CommandLine &commandLine);
