/*
 * Builds the report of one query's answers and posts it. SendChanges calls SendChangesOnce, which
 * settles encryption, plain-text copy, signing and digest in that order, writes the report file
 * and passes it to PostReport. The flags live in one process-wide object without a lock, so calls
 * must not overlap. When OpenSSL fails under optional encryption, SendChangesOnce calls itself to
 * send the same report in cleartext. Exceptions thrown while a report is built or posted are
 * logged and come back as false.
 */
#include "Client/FastEvaluation/Reports/FastEvalReportManager.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "Client/FastEvaluation/Reports/FastEvalFileRetryLog.h"
#include "Client/Reports/ReportFile.h"
#include "Client/Reports/ReportManager/ReportCarbonCopy.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"

namespace {

ConstData Bytes(std::string const& text) { return ConstData(std::string_view(text)); }

// The folder of the carbon copies, made when missing; false when it cannot be made or is not a
// folder (a link is not followed).
bool CopyFolder(std::string const& folder) {
  // EEXIST is not yet success, since the name may belong to a file or a link; lstat settles that.
  // Only the last folder of the path is made, so a missing parent makes this fail.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Copies the file to a new file of the folder; an existing copy is left as it is. A copy that
// cannot be created is retried.
void CopyOnce(std::string const& from, std::string const& folder, std::string const& name,
              FileRetryLog const& log) {
  if (!CopyFolder(folder)) return;
  std::string const path = folder + "/" + name;
  FileLocation const source{UTF8Ref(from)};
  FileLocation const target{UTF8Ref(path)};
  try {
    RetryFileOperation(UTF8Ref("CopyFile"), &source, &target, log, [&] {
      int const in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) throw FileIOError(errno);
      // O_EXCL makes creation and the test for an existing copy one step, so an earlier copy is
      // never opened for writing.
      int const out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (out < 0) {
        // Saved because close may overwrite errno.
        int const error = errno;
        ::close(in);
        // Returning normally ends the retries: an existing copy is an accepted result, while other
        // errors are thrown so that the operation is tried again.
        if (error == EEXIST) return;
        throw FileIOError(error);
      }
      CarbonCopyReceiver copy(out);
      char buffer[65536];
      for (;;) {
        ssize_t const got = ::read(in, buffer, sizeof buffer);
        // A read interrupted by a signal is repeated; it is not the end of the file.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        copy.Receive(ConstData(reinterpret_cast<unsigned char const*>(buffer),
                               reinterpret_cast<unsigned char const*>(buffer) + got));
      }
      ::close(in);
    });
  } catch (...) {
    // The copy is left out.
  }
}

// Opens a new "_fe.txt" copy after deleting an old one (retrying); -1 when that fails.
int OpenTextCopy(std::string const& folder, std::string const& name, FileRetryLog const& log) {
  if (!CopyFolder(folder)) return -1;
  try {
    ForceNonexistenceWithRetry(FileLocation(UTF8Ref(folder + "/" + name)), log);
  } catch (...) {
    return -1;
  }
  return OpenCopyFile(folder, name);
}

// Used inside exception handlers, so a failure to obtain the text gives an empty string instead of
// a second exception.
std::string FileErrorText() {
  try {
    return std::string(AsStringView(FileErrorMessage::GetErrorMessage().Ref()));
  } catch (...) {
    return std::string();
  }
}

}  // namespace

FastEvalReportManager& FastEvalReportManager::The() {
  // Made on first use and kept for the life of the process, so the flags carry over from one query
  // to the next.
  static FastEvalReportManager manager;
  return manager;
}

void FastEvalReportManager::ResetForTesting() { *this = FastEvalReportManager(); }

std::string FastEvalReportManager::CarbonCopyName(std::uint32_t queryId, char const* suffix) {
  // Eight digits and the terminating null fit; id 255 with "_fe.txt" gives "000000ff_fe.txt".
  char text[16];
  std::snprintf(text, sizeof text, "%08x", queryId);
  return std::string(text) + suffix;
}

void FastEvalReportManager::CarbonCopyEncryptedReport(std::string const& reportPath, std::string const& folder,
                                                      std::uint32_t queryId, FileRetryLog const& log) {
  CopyOnce(reportPath, folder, CarbonCopyName(queryId, "_fe.enc"), log);
}

void FastEvalReportManager::WriteAnswers(ReportFile& report, FastQuery const& query) {
  std::uint64_t index = 0;
  for (QuestionAnswer const& answer : query.answers) {
    // Counted for answers without results too, so that the numbers keep in step with the positions
    // in the list.
    ++index;
    auto const& results = answer.results;
    // A lone error is written as one "e" line with no type line.
    if (results.size() == 1 && results[0].first) {
      report.AddFastQuestionAnswer(index, "e", Bytes(results[0].second));
      continue;
    }
    // No result and one good result share a form: a type line, then a value line, which is empty
    // when there is no result.
    if (results.size() <= 1) {
      report.AddFastQuestionAnswer(index, "i", Bytes("string"));
      report.AddFastQuestionAnswer(index, "", results.empty() ? ConstData() : Bytes(results[0].second));
      continue;
    }
    // Several results start with an empty "m" line and the type, then take one line each. The
    // results "a" and the error "b" give "m" empty, "i" string, "m" a, "me" b.
    report.AddFastQuestionAnswer(index, "m", ConstData());
    report.AddFastQuestionAnswer(index, "i", Bytes("string"));
    for (auto const& [isError, text] : results) report.AddFastQuestionAnswer(index, isError ? "me" : "m", Bytes(text));
  }
}

// Asked between the steps of building, so that a stop or a pending restart is noticed before the
// next step begins.
bool FastEvalReportManager::Abort(FastEvalReportEnvironment& environment) {
  return environment.StopRequested() || environment.HasRestartCommand();
}

bool FastEvalReportManager::SendChanges(FastQuery const& query, FastEvalReportData const& data, ReportPoster& poster,
                                        FastEvalReportEnvironment& environment) {
  environment.LogDebugMessage("QueryReportManager: Entering Reporting Logic.");
  bool sent = false;
  if (query.answers.empty()) {
    environment.LogDebugMessage("QueryReportManager: Not sending report because there is no answer.");
  } else {
    sent = SendChangesOnce(query, data, poster, environment);
  }
  // Logged for any unsent report while a restart is pending, whatever kept it from being sent.
  if (!sent && environment.HasRestartCommand()) {
    environment.LogDebugMessage("QueryReportManager: Report aborted with restart command pending");
  }
  return sent;
}

bool FastEvalReportManager::SendChangesOnce(FastQuery const& query, FastEvalReportData const& data,
                                            ReportPoster& poster, FastEvalReportEnvironment& environment) {
  if (query.answers.empty()) return false;
  // Settled before a copy or report file is opened, as required encryption has no cleartext
  // fallback.
  if (data.encryption == FastEvalReportData::required && !data.encryptionCompatible) {
    environment.LogDebugMessage("QueryReportManager: Not sending report; encryption required and server is not compatible.");
    return false;
  }
  if (data.encryption == FastEvalReportData::none) m_sendInTheClearOneTime = false;
  // Required encryption has passed the compatibility test above. Optional encryption also gives
  // way when m_sendInTheClearOneTime was set by a failed encrypted attempt.
  bool const desired = data.encryption == FastEvalReportData::required ||
                       (data.encryption == FastEvalReportData::optional && !m_sendInTheClearOneTime &&
                        data.encryptionCompatible);
  x509_st* encryption = nullptr;
  if (desired) {
    if (!data.encryptionCertificate) {
      if (data.encryption == FastEvalReportData::required) {
        environment.LogMessage("QueryReportManager Encryption: encryption required and no certificate; report not sent");
        return false;
      }
      // The flag keeps this line to one per process rather than one per report; m_loggedEncrypted
      // does the same for encrypted reports.
      if (!m_loggedCleartext) {
        environment.LogMessage(
            "QueryReportManager Encryption: optional encryption with no certificate; reports in cleartext");
        m_loggedCleartext = true;
      }
    } else {
      encryption = data.encryptionCertificate;
      // OpenSSL keeps a queue of errors for each thread; entries left by earlier work could
      // otherwise be taken for failures of this report.
      ERR_clear_error();
      if (!m_loggedEncrypted) {
        environment.LogMessage("QueryReportManager Encryption: reports encrypted");
        m_loggedEncrypted = true;
      }
    }
  }
  // Used up by this report, so the next one tries encryption again.
  m_sendInTheClearOneTime = false;

  std::unique_ptr<DataReceiver> copy;
  if (!data.carbonCopyFolder.empty()) {
    FastEvalFileRetryLog const retryLog(environment);
    int const fd = OpenTextCopy(data.carbonCopyFolder, CarbonCopyName(query.id, "_fe.txt"), retryLog);
    if (fd >= 0) copy = std::make_unique<CarbonCopyReceiver>(fd);
  }
  // The report file needs a receiver in any case, so without a folder, or when the copy cannot be
  // opened, the text is discarded and the report still goes out.
  if (!copy) copy = std::make_unique<IgnoreDataReceiver>();

  x509_st* signingCertificate = nullptr;
  evp_pkey_st* signingKey = nullptr;
  // Signing needs a compatible receiver, a certificate and a key together; if one is absent both
  // pointers stay null and the report goes on without them.
  if (data.signingCompatible && data.signingCertificate && data.signingKey) {
    signingCertificate = data.signingCertificate;
    signingKey = data.signingKey;
  }
  HashAlgorithms const algorithms = AllowableHashAlgorithms::The().GetSignatureAlgorithms();
  // Tested even when the report will not be signed: with no permitted algorithm nothing is sent.
  if (algorithms.empty()) {
    environment.LogDebugMessage("QueryReportManager: Not sending report; No valid signing algorithm.");
    return false;
  }
  // A receiver not known to handle the strongest hash gets the weakest one that is still
  // permitted.
  std::string const digest = data.strongestHashCompatible
                                 ? AllowableHashAlgorithms::StrongestHashAlgorithmFromList(algorithms)
                                 : AllowableHashAlgorithms::WeakestHashAlgorithmFromList(algorithms);
  try {
    // The report writes through a reference to the copy, so the copy is declared outside this
    // block and outlives it.
    ReportFile report(true, FileLocation(), data.reportDate, false, encryption, signingCertificate, signingKey, *copy,
                      digest);
    if (Abort(environment)) return false;
    report.AddFastQuestionsHeader(query.id, data.computerId);
    if (Abort(environment)) return false;
    try {
      // The inner handler only adds log lines for file errors; the rethrown exception reaches the
      // last handler below, which logs again and returns false.
      WriteAnswers(report, query);
    } catch (FileError const&) {
      environment.LogMessage("QueryReportManager: Error building corvane relevance for report: " + FileErrorText());
      environment.LogDebugMessage("QueryReportManager: Error reporting Corvane state.");
      throw;
    }
    report.ReportEnd();
    if (Abort(environment)) return false;
    // A failed post returns false without an exception, so it does not lead to a cleartext resend.
    bool const posted = PostReport(report, data, encryption != nullptr, query.id, poster, environment);
    m_resendInClear = false;
    return posted;
  } catch (OpenSSLError const& failure) {
    environment.LogMessage(std::string("QueryReportManager: Openssl error while building report: ") +
                           std::string(AsStringView(failure.uwhat())));
    // The cleartext attempt runs at most once. The first failure sets both flags and calls again;
    // that call sees m_sendInTheClearOneTime, leaves the certificate null and clears the flag. If
    // OpenSSL fails there too, this condition is false and the report is given up. Under required
    // encryption it is false from the start, so such a report is never resent in cleartext.
    if (data.encryption == FastEvalReportData::optional && encryption != nullptr) {
      m_sendInTheClearOneTime = true;
      if (m_resendInClear) {
        m_resendInClear = false;
        return false;
      }
      m_resendInClear = true;
      return SendChangesOnce(query, data, poster, environment);
    }
    m_resendInClear = false;
    return false;
  } catch (...) {
    // Fetched before logging, as the wording depends on whether there is any text.
    std::string const text = FileErrorText();
    environment.LogMessage(text.empty() ? std::string("QueryReportManager: Error building or posting report.")
                                        : "QueryReportManager: Error building or posting report: " + text);
    m_resendInClear = false;
    return false;
  }
}

bool FastEvalReportManager::PostReport(ReportFile& report, FastEvalReportData const& data, bool encrypted,
                                       std::uint32_t queryId, ReportPoster& poster,
                                       FastEvalReportEnvironment& environment) {
  environment.LogDebugMessage("QueryReportManager - Attempting to post report");
  auto fail = [&] {
    environment.LogDebugMessage("QueryReportManager - Post Report Failure.");
    return false;
  };
  if (data.reportUrl.empty()) return fail();
  // State may have changed since the last check, so both conditions are tested once more before
  // the network is used; only the shutdown gets a line of its own.
  if (environment.HasRestartCommand()) return fail();
  if (environment.StopRequested()) {
    environment.LogMessage("QueryReportManager: Aborting report prior to post (shutdown in progress).");
    return fail();
  }
  std::string const path(AsStringView(report.Location().Path()));
  ReportPostOutcome const outcome =
      poster.Post(data.reportUrl, path, [&environment] { return environment.StopRequested(); });
  // Delivery needs both a completed transfer and a relay status of exactly "1"; an empty status
  // counts as a failure even when the transport succeeded.
  if (!outcome.transportSuccess || outcome.status != "1") {
    if (environment.StopRequested()) {
      environment.LogDebugMessage("QueryReportManager: Report failure after post (shutdown in progress).");
    }
    environment.LogMessage("QueryReportManager: Error posting report to: '" + data.reportUrl + "' (" +
                           outcome.transportText + ")");
    if (!outcome.status.empty()) environment.LogDebugMessage(outcome.status);
    return fail();
  }
  environment.LogMessage(std::string(encrypted ? "Encrypted " : "") + "Zelnor Query Report of query with id " +
                         std::to_string(queryId) + " posted successfully");
  // Reached only after the relay accepted the report, so "_fe.enc" is never made for a failed
  // post. A cleartext report has no such copy. Trouble with copying does not change the result.
  if (encrypted && !data.carbonCopyFolder.empty())
    CarbonCopyEncryptedReport(path, data.carbonCopyFolder, queryId, FastEvalFileRetryLog(environment));
  environment.LogDebugMessage("QueryReportManager - report sent successfully.");
  return true;
}
