#pragma once
// Log: the client log, the agent's diary. One UTF-8 file per local day in the "Logs" folder,
// opened by a byte-order mark and a day banner; each entry is a header line "At hh:mm:ss
// +hhmm - source (detail)" (shared by consecutive entries of one second and source) and an
// indented body line, or, with detailed timestamps, one line that begins with the full time.
// Every entry is copied to the debug message log. Main thread only: other threads log through
// the log manager.

#include <cstdint>
#include <optional>
#include <string>

#include "Client/Logging/BaseLog.h"
#include "Client/Logging/LogDate.h"
#include "Client/Logging/LogEnvironment.h"
#include "Files/FileIO.h"

// A site as the log names it.
struct LoggedSite {
  std::string name;
  std::string locator;  // the decoded locator URL
};

// A content message as the log names it.
struct LoggedMessage {
  std::string title;  // UTF-8
  std::uint32_t id = 0;
  std::optional<LoggedSite> site;
};

// The running action's identity in the evaluation list.
struct LoggedActionIdentity {
  std::uint32_t action = 0;
  std::optional<std::uint32_t> groupLeader;  // set for a sub-action of a multiple-action group
};

// What the command echoes need of the action engine; installed by the action manager.
class LogActionContext {
 public:
  virtual ~LogActionContext() = default;
  // The keyword of the first command-table row of that command type; none when no row has it.
  virtual std::optional<std::string> CommandKeyword(std::uint32_t commandType) const = 0;
  virtual std::optional<LoggedActionIdentity> ActionAt(std::uint32_t index) const = 0;
  virtual LoggedSite ActionSite() const = 0;
};

class Log : public BaseLog {
 public:
  static constexpr std::uint32_t kNoAction = 4294967295u;

  // Installs the environment (not owned) and starts the log afresh: the day file is closed and
  // the options are loaded again at the next entry. Null removes it; entries are then dropped.
  static void SetEnvironment(LogEnvironment* environment);
  // The installed environment; throws std::logic_error when there is none.
  static LogEnvironment& Environment();
  static void SetActionContext(LogActionContext const* context);

  // Entries; every failure is dropped.
  static void MakeEntry(UStringRef<UTF8> const& text);
  static void MakeEntry(LoggedSite const& site, UStringRef<UTF8> const& text);
  static void MakeEntry(LoggedMessage const& message, UStringRef<UTF8> const& text);
  static void MakeL8BitEntry(char const* localText);
  static void ClientShutdown(UStringRef<UTF8> const& reason);

  // One entry: opens or rotates the day file, writes the mark and banner when due, the header
  // and the body. Throws on failure.
  static void Write(UStringRef<UTF8> const& source, UStringRef<UTF8> const& detail,
                    UStringRef<UTF8> const& text);
  // One body line.
  static void Write(UStringRef<UTF8> const& text);
  static void TimestampStartMsg(std::string& output);

  static void Open();
  static void Close();
  static void CleanUp();
  static void CleanUpDirectoryByDate(FileLocation const& folder, UStringRef<UTF8> const& fileType,
                                     std::uint32_t days);
  static void DayBanner(FileWriter& writer);

  // Command echoes. The type is the command's type in the action-script command table, the
  // state the script's logging state (1: the command's arguments are left out).
  static void LogEcho(UStringRef<UTF8> const& prefix, UStringRef<UTF8> const& text, std::uint32_t index,
                      std::uint32_t type, std::uint32_t state);
  static void LogEchoStarted(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                             std::uint32_t state);
  static void LogEchoSuccess(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                             std::uint32_t state);
  static void LogEchoSuccess(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text, std::uint32_t index,
                             std::uint32_t type, std::uint32_t state);
  static void LogEchoPaused(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                            std::uint32_t state);
  static void LogEchoNotPaused(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                               std::uint32_t state);
  static void LogEchoFailure(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text, std::uint32_t index,
                             std::uint32_t type, std::uint32_t state);
  static void LogEchoSubstitutionFailure(UStringRef<UTF8> const& text, std::uint32_t index,
                                         std::uint32_t type, std::uint32_t state);

  // The 4 bytes of the retention, in native byte order.
  static void LoadOptions(FileReader& reader);
  static void SaveOptions(FileWriter& writer);
  static std::uint32_t LogDays();
  static void SetLogDays(std::uint32_t days);

  // The text with "http://" made "https://" after "Subscribe to Site " or "Unsubscribe from
  // Site " when the relay is reached over TLS.
  static std::string GetNormalizedSubscriptionText(std::string_view text);

  // BaseLog, forwarded to the static functions.
  void BaseMakeEntry(UStringRef<UTF8> const& text) override;
  void BaseClientShutdown(UStringRef<UTF8> const& reason) override;
  void BaseLoadOptions(FileReader& reader) override;
  void BaseSaveOptions(FileWriter& writer) override;
  void BaseDefaults() override;
  void BaseClose() override;
  std::uint32_t BaseLogDays() override;
  std::uint32_t BaseIncrementLogDays() override;
  std::uint32_t BaseDecrementLogDays() override;
  void BaseLogDays(std::uint32_t days) override;
  void BaseLogEcho(UStringRef<UTF8> const& prefix, UStringRef<UTF8> const& text, std::uint32_t index,
                   std::uint32_t type, std::uint32_t state) override;
  void BaseLogEchoStarted(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                          std::uint32_t state) override;
  void BaseLogEchoSuccess(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                          std::uint32_t state) override;
  void BaseLogEchoSuccess(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text, std::uint32_t index,
                          std::uint32_t type, std::uint32_t state) override;
  void BaseLogEchoPaused(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                         std::uint32_t state) override;
  void BaseLogEchoNotPaused(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                            std::uint32_t state) override;
  void BaseLogEchoFailure(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text, std::uint32_t index,
                          std::uint32_t type, std::uint32_t state) override;
  void BaseLogEchoSubstitutionFailure(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                                      std::uint32_t state) override;

 private:
  static void LoadRotationOptions();
};
