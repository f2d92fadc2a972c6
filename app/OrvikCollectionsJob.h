#pragma once
// The --orvik-collections job: collections imported from the catalog program
// ORVIK, or sent to it ("send"), the report and the store printed, then the
// process ends.

struct CommandLine;

// The exit code: 1 when the exchange failed.
int runOrvikCollectionsJob(const CommandLine &commandLine);
