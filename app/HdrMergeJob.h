#pragma once
// The --hdr-merge job: the pictures given merged into an HDR DNG beside the
// first of them, then the process ends.

class CommandLine;
class Document;

// Runs the job on the Document the entry point has made; the exit code.
int runHdrMergeJob(Document &document, const CommandLine &commandLine);
