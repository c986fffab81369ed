#pragma once
// Query reports: the answers of one on-demand query as a report file of the fast-query kind,
// signed with the agent's client certificate, encrypted to the deployment's certificate when
// that applies, and posted to the relay's report URL as "application/x-zelnor-itclient-query".
// Carbon copies, when a folder is configured, are named by the query id as eight lower-case
// hexadecimal digits: "_fe.txt" the plain text (replaced by each report of that id), "_fe.enc"
// the posted encrypted file (made once, never replaced).
//
// Only the query manager's worker thread sends reports.

#include <cstdint>
#include <string>

#include "Client/FastEvaluation/Queries/FastQuery.h"
#include "Core/Time.h"

class FileRetryLog;

struct x509_st;
struct evp_pkey_st;
class ReportFile;
class ReportPoster;

// What one report needs of the query manager's configuration.
struct FastEvalReportData {
  enum Encryption : std::uint32_t { required = 0, optional = 1, none = 2 };

  std::uint64_t computerId = 0;
  std::string reportUrl;
  std::string carbonCopyFolder;
  bool encryptionCompatible = false;
  bool signingCompatible = false;
  bool strongestHashCompatible = false;
  std::uint32_t encryption = optional;
  // Borrowed; null when there is none.
  x509_st* encryptionCertificate = nullptr;
  x509_st* signingCertificate = nullptr;
  evp_pkey_st* signingKey = nullptr;
  Instant reportDate;
};

// The query manager as the report side sees it.
class FastEvalReportEnvironment {
 public:
  virtual bool StopRequested() = 0;
  virtual bool HasRestartCommand() = 0;
  virtual void LogMessage(std::string const& text) = 0;
  virtual void LogDebugMessage(std::string const& text) = 0;

 protected:
  ~FastEvalReportEnvironment() = default;
};

class FastEvalReportManager {
 public:
  static constexpr char const kContentType[] = "application/x-zelnor-itclient-query";

  static FastEvalReportManager& The();

  // True when the report was posted.
  bool SendChanges(FastQuery const& query, FastEvalReportData const& data, ReportPoster& poster,
                   FastEvalReportEnvironment& environment);
  bool SendChangesOnce(FastQuery const& query, FastEvalReportData const& data, ReportPoster& poster,
                       FastEvalReportEnvironment& environment);

  // The answer lines of the query, answers counted from 1.
  static void WriteAnswers(ReportFile& report, FastQuery const& query);
  // "000000ff" and the suffix.
  static std::string CarbonCopyName(std::uint32_t queryId, char const* suffix);
  // Copies the posted file to "_fe.enc" unless such a copy exists, retrying a failed attempt;
  // failures are ignored.
  static void CarbonCopyEncryptedReport(std::string const& reportPath, std::string const& folder,
                                        std::uint32_t queryId, FileRetryLog const& log);

  // For tests: the process-wide flags back to their start.
  void ResetForTesting();

 private:
  bool PostReport(ReportFile& report, FastEvalReportData const& data, bool encrypted, std::uint32_t queryId,
                  ReportPoster& poster, FastEvalReportEnvironment& environment);
  bool Abort(FastEvalReportEnvironment& environment);

  bool m_sendInTheClearOneTime = false;
  bool m_resendInClear = false;
  bool m_loggedEncrypted = false;
  bool m_loggedCleartext = false;
};
