#pragma once
// EMsg: the debug message log, a single text file for troubleshooting beside the daily client
// log. Each kind of event has its own function with a fixed text and a fixed level, so that the
// levels are decided here and nowhere else. A message is written when the configured detail
// level is not 0 and at least the message's level, and a file and a rotation size are set; the
// file is rotated by size into the numbered generations name.0 (newest) to name.9.
//
// One line per message: the local time as TimeToText prints it, a space, the message, a space
// and a line feed. Writing never reports a failure: a message that cannot be written is lost.
//
// The log belongs to the main thread and takes no lock. A message that passes the level filter
// on another thread ends the process (RequireMainThread); one that does not pass is dropped
// before any check, so raising the detail level is what exposes a caller on the wrong thread.
// Code on other threads logs through the log manager instead.

#include <cstdint>
#include <string>
#include <string_view>

class FileLocation;
class FileName;

class EMsg {
 public:
  EMsg() = delete;

  // Configuration and gates.
  // Reads the detail level, and when it is not 0 the rotation size and the file, from the
  // option table. Main thread only; called once at start-up.
  static void SetLogDetail();
  // The same with the values given, as SetLogDetail applies them.
  static void Configure(std::uint32_t detail, std::uint32_t size, FileLocation const& file);
  static std::uint32_t GetLogDetail();
  // The file's path; empty while the detail level is 0.
  static std::string GetLogFilePath();
  static bool GetUDPMessagesEnabled();
  static bool GetRelaySelectMessageEnabled();
  static void GenericMessage(std::string_view name, std::string_view text, std::uint32_t level);

  // Level 1: start-up and fatal conditions. `version` is the build version of the day banner.
  static void Starting(std::string_view version);
  static void LowerThanMinimumOSLevel(std::string_view minimumSystem);
  static void DoesntHaveRequiredPermissions();
  static void StorageCreationError();
  static void FailedToLoadActionSite();
  static void UnexpectedEvaluationException();
  static void DiskFullError();
  static void FilePermissionError();
  static void UnexpectedError();
  static void MissingRegistrationUrl();

  // Level 2: mastheads, sites and formats. The URLs are not written.
  static void MessageLoadSiteFailed(std::string_view siteName, std::string_view url);
  static void FailedToLoadSite(std::string_view siteName, std::string_view url);
  static void MastheadNotRelevant(std::string_view siteName, std::string_view url);
  static void MastheadNotRelevant();
  static void MastheadLoadFailure();
  static void MastheadIncompatible();
  static void MastheadBadAssert();
  static void MastheadInvalidSignature();
  static void MastheadInvalidSignature(std::string_view text);
  static void FormatError();
  static void FileIOError();
  static void ActionError(std::string_view text);
  static void ReplaceMastheadFailed();

  // Level 3: state changes, synchronisation and downloads.
  static void SetStateRunning();
  static void Pausing();
  static void Resuming();
  static void SiteSynchronization(std::string_view text1, std::string_view text2);
  static void DownloadSuccess(std::string_view text1, std::string_view text2);
  static void DownloadError(std::string_view text1, std::string_view text2);

  // Level 4: relay selection and authentication.
  static void RelaySelect(std::string_view text);
  static void RelaySelect(std::string_view text1, std::string_view text2);
  static void RelayAuthentication(std::string_view text);

  // Level 5: reports, registration and side-lined files.
  static void PostReportError(std::string_view text);
  static void RegistrationFailed();
  static void Unregistered();
  static void EvaluationSideLinedFile(FileLocation const& file);
  static void EvaluationUnSideLinedFile(FileLocation const& file);

  // Level 9: gathering.
  static void GatheringFromSite(std::string_view siteName);
  static void GatherSiteFile(std::string_view name, std::string_view folderText, FileName const& fileName);

  // Level 10: debug messages, client-log copies, commands and action debugging.
  static void DebugMessage(std::string_view text);
  static void DebugMessage(std::string_view text1, std::string_view text2);
  static void DebugMessage(std::string_view text, FileLocation const& location);
  static void DebugMessage(std::string_view text, FileName const& name);
  // Local 8-bit text, NUL-terminated; a text that cannot be converted is dropped.
  static void DebugL8Message(char const* text);
  static void NewCommandArrived(std::uint32_t command, std::uint32_t argument1, std::uint32_t argument2, bool used);
  static void NewCommandUsed(std::uint32_t command, std::uint32_t argument1, std::uint32_t argument2);
  static void ActionDebugMessage(std::uint64_t actionId, std::string_view text);
  // `manyVersion` is the many-component version's dotted text; the empty text or one of zeros
  // alone is the empty version, for which the 32-bit version is written.
  static void NewActionSiteVersion(std::uint32_t version, std::string_view manyVersion);
  // DownloadDebug when the action id is not 0, else DebugMessage.
  static void ActionDownloadSafeLog(std::string_view text, std::uint64_t actionId);

  // Level 20: evaluation suspend and resume.
  static void EvaluationSuspend(std::string_view siteName, std::string_view fileName, std::uint32_t offset,
                                bool actionSite);
  static void EvaluationSuspendSkipping(std::uint32_t until, std::uint64_t now);
  static void EvaluationResumeSkipSite(std::string_view siteName);
  static void EvaluationResumeSkipFile(std::string_view fileName);
  static void EvaluationResumeAtSite(std::string_view siteName);
  static void EvaluationResumeAtFile(std::string_view fileName);
  static void EvaluationResumeSiteNotMarked(std::string_view siteName);
  static void EvaluationResumeAtOffset(std::uint64_t offset);
  static void EvaluationResumeNoSite();
  static void EvaluationResumeNoFile();
  static void ResetResumeState();

  // Level 100 and beyond.
  static void ConnectionEvent();
  static void DownloadDebug(std::string_view text, std::uint64_t actionId);
  static void VerboseMessage(std::string_view text);
  // Nothing for an empty name.
  static void EvaluationFinishedSite(std::string_view siteName);
  // Nothing unless both texts are non-empty.
  static void EvaluationFileTime(std::string_view text1, std::string_view text2);
};
