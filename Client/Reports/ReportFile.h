#pragma once
// ReportFile: one report of the agent, a text of tagged lines ("Tag: value" and CR LF) in
// sections that "===" lines separate, written into "__report" (or "__fasteval_report" for a
// query report) in the agent's data folder. The text passes a 4,096-byte buffer and then a tee:
// first the file chain (signed, then compressed and encrypted, as the certificates given
// allow), then the caller's carbon copy, which always receives the plain text.
//
// Every section of a report is written through one of the operations below, so the order of
// the header fields and the vocabulary of the values live here alone. The object belongs to
// the thread that writes the report; its destructor deletes the report file.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"

class AnalysisPropertyList;
class DataReceiver;
class MessageLocation;
class Site;
struct x509_st;
struct evp_pkey_st;

// A file handed to AddFile that begins with a NUL byte: nothing of it was written.
class BadReportComponent : public DebuggableException {};

// The report's vocabulary, shared with the writers of result lines.
inline constexpr std::string_view cTAG_SEPARATOR = ": ";
inline constexpr std::string_view cEOL = "\r\n";
inline constexpr std::string_view cBOUNDARY_STRING = "===";
inline constexpr std::string_view cERRORPOSTFIX = "e";
inline constexpr std::string_view cMULTIPLERESULTSPOSTFIX = "m";
inline constexpr std::string_view cUNCHANGEDPOSTFIX = "u";
inline constexpr std::string_view cFIRSTSAMPLEPOSTFIX = "f";
inline constexpr std::string_view cINSPECTORTYPEPOSTFIX = "i";
inline constexpr std::string_view cTOOBIGIndicator = "...";
inline constexpr std::string_view cNoneIndicator = "None.";
inline constexpr char cBECAMERELEVANT_CHAR = '+';
inline constexpr char cBECAMEIRRELEVANT_CHAR = '-';
inline constexpr char cISRELEVANT_CHAR = '=';
inline constexpr char cISIRRELEVANT_CHAR = '!';

// The name of the action site's epoch file, whose first line the report header carries.
inline constexpr char const cEpochFilename[] = "ActionSiteEpoch.txt";

// The value of a header line as it is written: CR and LF are percent-encoded ("%0d", "%0a"), so
// that a name or URL can never end its line early and start a section of its own.
std::string ReportHeaderValue(std::string_view value);

class ReportFile {
 public:
  // The report of SendChangesOnce: "__report", not opened yet. The certificates and key are the
  // caller's and must outlive the object; a null encryption certificate leaves the file
  // unencrypted, and a null signing certificate or key unsigned. The carbon copy must outlive
  // the object as well.
  ReportFile(FileLocation const& epoch, std::uint32_t rangeStart, std::uint32_t rangeEnd, Instant date,
             bool version, x509_st* encryptionCertificate, x509_st* signingCertificate, evp_pkey_st* signingKey,
             DataReceiver& carbonCopy, std::string digestName);
  // A query report ("__fasteval_report" when `query` is set, else "__report"); range 0 to 0.
  ReportFile(bool query, FileLocation const& epoch, Instant date, bool version, x509_st* encryptionCertificate,
             x509_st* signingCertificate, evp_pkey_st* signingKey, DataReceiver& carbonCopy,
             std::string digestName);
  // The plain report of an unsubscribed site: "__report", neither signed nor encrypted, no carbon
  // copy, version flag set; opened (new, or replacing a file there) and started at once.
  ReportFile(Site const& site, FileLocation const& epoch, std::uint32_t rangeStart, std::uint32_t rangeEnd,
             Instant date);
  ReportFile(ReportFile const&) = delete;
  ReportFile& operator=(ReportFile const&) = delete;
  // Closes the file when it is open and deletes it (retrying); never throws.
  ~ReportFile();

  // Opens the file new or as new and starts the writer chain; writes nothing.
  void CreateReportFile();
  void AddFileHeader();
  void AddFastQuestionFileHeader(std::uint64_t computerId);
  // The header operations below write the file header first when the file is not open yet.
  void AddSiteHeader(Site const& site);
  void AddQuestionResultsHeader(Site const& site, bool actionResults);
  void AddActivatedAnalysisResultsHeader(Site const& site, std::uint64_t analysisId);
  // Writes the query file header with the computer id first when the file is not open yet.
  void AddFastQuestionsHeader(std::uint64_t contextId, std::uint64_t computerId);

  // "+id" or "-id" by the message's relevant flag.
  void AddCorvaneStateDiff(MessageLocation const& location);
  // "=id" or "!id" by the message's relevant flag.
  void AddCorvaneStateAbsolute(MessageLocation const& location);
  void AddCorvaneStateDiff(std::uint64_t id, bool relevant);
  void AddCorvaneStateAbsolute(std::uint64_t id, bool relevant);
  // The id, the suffix, ": ", the value and CR LF.
  void AddFastQuestionAnswer(std::uint64_t id, char const* suffix, ConstData value);
  // One "KTG" line of a peer gather record; the caller has written a site header before it.
  void AddKintraGatherInfo(std::string_view file, std::uint32_t siteVersion, std::uint64_t size,
                           std::string_view source, std::uint64_t sourceId, std::string_view relay,
                           std::string_view subnet);
  // The file's bytes unchanged, after the file header when the file is not open. A file that
  // begins with NUL throws BadReportComponent before anything of it is written; open and read
  // errors pass to the caller.
  void AddFile(FileLocation const& location);

  // The result lines of the properties whose report sequence lies in the report's range (one
  // past its end is set back to the end), and, in a report of version "1.4", one unchanged line
  // ("{id}u: ") for each statistical property without timed values left out. A file that cannot
  // be read gives no lines.
  void AddQuestionResultsDifferences(FileLocation const& results, AnalysisPropertyList& list);
  // Gives every property whose result lines differ between the new and the old results the
  // report's range end as its report sequence; without old results, every property.
  void UpdatePropertyReportSequenceNumbers(AnalysisPropertyList& list, FileLocation const& newResults,
                                           FileLocation const& oldResults);
  // Drops from the final results the lines of the questions whose line in the question source
  // "columns_qid" changed between its old and new versions, through the temporary results file,
  // which then replaces the final one. Nothing is touched when no question changed. Failures
  // pass on; the caller deletes both results files then.
  static void PurgeRevisedQuestionResults(FileLocation const& newSource, FileLocation const& oldSource,
                                          FileLocation const& finalResults, FileLocation const& temporaryResults);

  // When open: "===" and CR LF, then the end of the stream and the file is closed.
  void ReportEnd();
  // When open: the end of the stream and the file is closed, without the trailer.
  void ReportClose();

  FileLocation const& Location() const { return m_location; }
  bool IsOpen() const;
  std::uint32_t RangeStart() const { return m_rangeStart; }
  std::uint32_t RangeEnd() const { return m_rangeEnd; }
  bool Version() const { return m_version; }

  // Bytes into the report as they are, through the buffer (for the writers of result lines).
  void Write(std::string_view text);

 private:
  struct Chain;

  ReportFile(FileLocation location, FileLocation const& epoch, std::uint32_t rangeStart, std::uint32_t rangeEnd,
             Instant date, bool version);
  void BuildFileChain(x509_st* encryption, x509_st* signing, evp_pkey_st* key, std::string digestName,
                      DataReceiver& carbonCopy);
  void OpenIfNotOpen();
  void FileHeaderIfNotOpen();
  void WriteTagged(std::string_view tag, std::string_view value);
  void WriteComputerName();
  void WriteEpoch();
  void WriteCommonHeaderTail();
  void WriteSiteLines(Site const& site);
  void WriteState(char character, std::uint64_t id);
  void End(bool trailer);

  FileLocation m_location;
  FileLocation m_epoch;
  std::uint32_t m_rangeStart = 0;
  std::uint32_t m_rangeEnd = 0;
  Instant m_date;
  bool m_version = false;
  std::unique_ptr<Chain> m_chain;
};
