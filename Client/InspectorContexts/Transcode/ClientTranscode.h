#pragma once
// ClientTranscode: the agent's three outside character sets (reports, content files and the
// machine's own) decided once at start-up, the converters between them and UTF-8, and the count
// of conversion errors. Any thread may convert once start-up has configured the service; the
// converters are opened on first use and, when that fails, tried again on every use.
//
// A conversion never throws: a failure comes back as the result, after it was logged and
// counted. Where no converter can be used, ASCII text still passes through unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Core/StringFamily/UString.h"
#include "Strings/CharacterSet.h"
#include "Strings/IANANamedTextEncoding.h"

// What configuration reads: the action-site masthead, the client settings and the debug log.
class ClientTranscodeEnvironment {
 public:
  ClientTranscodeEnvironment() = default;
  ClientTranscodeEnvironment(ClientTranscodeEnvironment const&) = delete;
  ClientTranscodeEnvironment& operator=(ClientTranscodeEnvironment const&) = delete;
  virtual ~ClientTranscodeEnvironment() = default;

  // The report and content-file encoding names the masthead gives, either possibly empty;
  // throws when the masthead cannot be read.
  virtual void EncodingNamesFromMasthead(std::string& report, std::string& vkf) const = 0;
  // A setting of the client section; nothing when it is not set.
  virtual std::optional<std::string> TextSetting(std::string const& name) const = 0;
  virtual std::optional<bool> BooleanSetting(std::string const& name) const = 0;
  virtual void DebugMessage(std::string_view text) const = 0;
};

// Where conversion errors are written: the client log, through the queue that the main loop
// empties. Installed while the agent's I/O manager exists.
class TranscodeErrorLog {
 public:
  TranscodeErrorLog() = default;
  TranscodeErrorLog(TranscodeErrorLog const&) = delete;
  TranscodeErrorLog& operator=(TranscodeErrorLog const&) = delete;
  virtual ~TranscodeErrorLog() = default;

  virtual void Queue(std::string const& text) = 0;
};

class ClientTranscode {
 public:
  enum ErrorCountMode : int { ReadErrorCount = 0, ReadAndResetErrorCount = 1 };

  // Decides the names; later calls do nothing. Start-up calls it on the main thread before
  // other threads convert.
  static void Configure(ClientTranscodeEnvironment const& environment);

  // "SUCCESS", or the converter library's name of the error that kept a set from opening.
  static std::string GetInitResultString();
  // The opened set's canonical name, or the configured name while it is not open.
  static std::string GetReportSetName();
  static std::string GetVkfSetName();
  static std::string GetLocalSetName();
  // Whether text in the set must be converted: false for UTF-8 and for a set that is not open.
  static bool RequiredForReportAndUTF8();
  static bool RequiredForVkfAndUTF8();
  static bool RequiredForLocalAndUTF8();

  static CharacterSetResult UTF8ToReport(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output);
  static CharacterSetResult VkfToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output);
  static CharacterSetResult UTF8ToVkf(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output);
  static CharacterSetResult LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output);
  static CharacterSetResult UTF8ToLocal(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output);

  // Writes the result's message to the error log, when one is installed, and counts it.
  static void LogError(CharacterSetResult const& result);
  // Writes a line to the error log, when one is installed; counts nothing.
  static void QueueErrorText(std::string const& text);
  // The errors counted so far; ReadAndResetErrorCount starts the count again at 0.
  static std::uint32_t GetErrorCount(int mode);

  // Not owned; null while there is none.
  static void SetErrorLog(TranscodeErrorLog* log);
  // Back to the unconfigured state, converters closed and the count at 0. For tests.
  static void Reset();
};

// The character-set table's entries: each replaces the text with the set's name.
void GetClientTranscodeReportSetName(std::string& name);
void GetClientTranscodeVkfSetName(std::string& name);
void GetClientTranscodeLocalSetName(std::string& name);
