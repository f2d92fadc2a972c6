#pragma once
// The --hdr-merge job: the pictures given merged into an HDR DNG beside the
// first of them, then the process ends.

#include "engine/render/HdrMergeDng.h"
#include "platform/TestSwitches.h"

class CommandLine;
class Document;

// The merge options the job hands over: the method given on the command line
// (clamped to 0..2) and the test switches over the job's defaults.
hdrdng::Options hdrMergeOptions(const QString &method, const testswitches::HdrMerge &switches);

// Runs the job on the Document the entry point has made; the exit code.
int runHdrMergeJob(Document &document, const CommandLine &commandLine);
