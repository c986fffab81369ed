/*
 * Turns the outcome of retried file operations into debug lines. FileRetryEntry builds the text, a
 * prefix names the report side, and the environment writes the line.
 */
#include "Client/FastEvaluation/Reports/FastEvalFileRetryLog.h"

#include <string>

#include "Client/FastEvaluation/Reports/FastEvalReportManager.h"
#include "Client/Logging/ClientFileRetryLog.h"

// A success is worded as a warning because it took repeated attempts to get there.
void FastEvalFileRetryLog::LogRetrySuccess(UStringRef<UTF8> const& operation, FileLocation const* first,
                                           FileLocation const* second, unsigned int attempts) const {
  m_environment->LogDebugMessage("QueryReportManager: " +
                                 FileRetryEntry("Retry warning", "succeeded", operation, first, second, attempts));
}

// Only the log line is produced here; handling the failure stays with the code that ran the
// operation.
void FastEvalFileRetryLog::LogRetryFailure(UStringRef<UTF8> const& operation, FileLocation const* first,
                                           FileLocation const* second, unsigned int attempts) const {
  m_environment->LogDebugMessage("QueryReportManager: " +
                                 FileRetryEntry("Retry error", "failed", operation, first, second, attempts));
}
