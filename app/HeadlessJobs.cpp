/*
 * Maps each headless job to the function that runs it and passes that function's exit code
 * through.
 */
#include "app/HeadlessJobs.h"

#include "app/DerivedDngJob.h"
#include "app/ExportBatchJob.h"
#include "app/HdrMergeJob.h"
#include "app/OrvikCollectionsJob.h"

int runHeadlessJob(HeadlessJob job, Document &document, const CommandLine &commandLine)
{
    switch (job) {
    case HeadlessJob::HdrMerge:
        return runHdrMergeJob(document, commandLine);
    case HeadlessJob::OrvikCollections:
        return runOrvikCollectionsJob(commandLine);
    case HeadlessJob::DerivedDng:
        return runDerivedDngJob(document, commandLine);
    case HeadlessJob::ExportBatch:
        return runExportBatchJob(document, commandLine);
    }
    // Reached only with a value outside the enum, as each enumerator returns above.
    return 1;
}
