#include "Client/Logging/Log.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "Client/Logging/JournalStream.h"
#include "Client/Logging/LogMessage.h"
#include "Core/Bytes.h"
#include "Core/MainThread.h"
#include "Core/Parsing/TimeText.h"
#include "Files/ExaminedPath.h"
#include "Files/FileInfo.h"
#include "Files/FileLoop.h"
#include "Files/FileUtilities.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"

namespace {

constexpr std::string_view kNewLine = "\n";
constexpr std::string_view kIndent = "   ";
constexpr std::string_view kRowSeparator = "********************************************";
constexpr unsigned char kByteOrderMark[] = {239, 187, 191};

struct LogState {
  LogEnvironment* environment = nullptr;
  LogActionContext const* actionContext = nullptr;
  std::uint32_t logDays = 10;
  std::uint32_t logMaxSize = 0;
  LogDate logDate;
  FileWritingPath file;
  std::string lastAtLine;
  bool firstOpen = false;
  bool firstWrite = false;
  bool paused = false;
  // The journal severity of the entry being made; back to information after each entry.
  JournalStream::Severity severity = JournalStream::Severity::Info;

  LogState() : logDate(1, Month::January, 1970) {}
};

LogState& State() {
  static LogState state;
  return state;
}

std::string Text(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

void Put(FileWriter& writer, std::string_view text) { writer << ConstData(text); }

std::string Two(unsigned value) {
  std::string text = std::to_string(value % 100);
  return text.size() == 1 ? "0" + text : text;
}

// An entry is one header line and one body line (one line in the detailed form), and readers
// take a line that begins with the time for a new entry. Texts from sites, downloads, failures
// and command arguments may hold line breaks; kept, they would end the entry early and let its
// remainder pass for entries the agent never made. Each CR and LF becomes a space instead.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

std::string CharacterSetText(LogCharacterSet const& set) {
  if (set.name.empty()) return "(not configured)";
  return set.description.empty() ? set.name : set.name + " (" + set.description + ")";
}

}  // namespace

void Log::SetEnvironment(LogEnvironment* environment) {
  LogState& state = State();
  try {
    state.file.Close();
  } catch (...) {
  }
  state.environment = environment;
  state.firstOpen = false;
  state.firstWrite = false;
  state.paused = false;
  state.lastAtLine.clear();
}

LogEnvironment& Log::Environment() {
  LogEnvironment* const environment = State().environment;
  if (!environment) throw std::logic_error("the client log has no environment installed");
  return *environment;
}

void Log::SetActionContext(LogActionContext const* context) { State().actionContext = context; }

std::string Log::GetNormalizedSubscriptionText(std::string_view text) {
  if (!Environment().IsClientRelayHttpOverTLS()) return std::string(text);
  for (std::string_view const prefix :
       {std::string_view("Subscribe to Site "), std::string_view("Unsubscribe from Site ")}) {
    std::string const plain = std::string(prefix) + "http://";
    if (StartsWithIgnoringCase(UTF8Ref(text), UTF8Ref(plain)))
      return std::string(text.substr(0, prefix.size())) + "https://" + std::string(text.substr(plain.size()));
  }
  return std::string(text);
}

void Log::MakeEntry(UStringRef<UTF8> const& text) {
  try {
    std::string const normalised = GetNormalizedSubscriptionText(AsStringView(text));
    Write(UStringRef<UTF8>(), UStringRef<UTF8>(), UTF8Ref(normalised));
    Environment().DebugMessage(UTF8Ref(normalised));
  } catch (...) {
    // Logging never disturbs its caller.
  }
}

void Log::MakeEntry(LoggedSite const& site, UStringRef<UTF8> const& text) {
  try {
    std::string const normalised = GetNormalizedSubscriptionText(AsStringView(text));
    std::string const detail =
        LogMessage::SubstituteUrlPrefix(site.locator, Environment().IsClientRelayHttpOverTLS());
    Write(UTF8Ref(site.name), UTF8Ref(detail), UTF8Ref(normalised));
    Environment().DebugMessage(UTF8Ref(normalised));
  } catch (...) {
  }
}

void Log::MakeEntry(LoggedMessage const& message, UStringRef<UTF8> const& text) {
  // The action engine's progress messages would flood the log.
  if (message.title.compare(0, 16, "Status Of Action") == 0) return;
  try {
    std::string const entry = Text(text) + GetNormalizedSubscriptionText(message.title) +
                              " (corvane:" + std::to_string(message.id) + ")";
    if (message.site) {
      std::string const detail =
          LogMessage::SubstituteUrlPrefix(message.site->locator, Environment().IsClientRelayHttpOverTLS());
      Write(UTF8Ref(message.site->name), UTF8Ref(detail), UTF8Ref(entry));
    }
    Environment().DebugMessage(UTF8Ref(entry));
  } catch (...) {
  }
}

void Log::MakeL8BitEntry(char const* localText) {
  try {
    char const* const text = localText ? localText : "";
    AutoUString<UTF8> const utf8 =
        MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(text, text + std::strlen(text)));
    Write(UStringRef<UTF8>(), UStringRef<UTF8>(), utf8.Ref());
    Environment().DebugMessage(utf8.Ref());
  } catch (...) {
  }
}

void Log::ClientShutdown(UStringRef<UTF8> const& reason) {
  // A stop the service manager asked for (at its request or at system shut-down) is a notice;
  // every other stop reason is the agent failing to run.
  std::string const text = Text(reason);
  bool const requested = text == "Service manager stop request" || text == "Service manager shutdown request";
  State().severity = requested ? JournalStream::Severity::Notice : JournalStream::Severity::Error;
  MakeEntry(UTF8Ref("Client shutdown (" + text + ")"));
  State().severity = JournalStream::Severity::Info;
  Environment().SetShutdownReason(reason);
}

void Log::LoadRotationOptions() {
  LogState& state = State();
  state.logDays = Environment().LogDays();
  state.logMaxSize = Environment().LogMaxSize();
}

void Log::Open() {
  LogState& state = State();
  if (!state.firstOpen) {
    LoadRotationOptions();
    CleanUp();
    state.firstOpen = true;
  }
  LogDate const today(0);
  if (state.file.IsOpen()) {
    // A length equal to the limit counts as over it.
    if (today == state.logDate && state.file.Length() < state.logMaxSize) return;
    state.file.Close();
    if (today == state.logDate) {
      // The day's first overflow survives as the backup; later ones are dropped.
      FileLocation const day = state.logDate.PathLocation();
      FileLocation const backup = state.logDate.BackupPathLocation();
      if (!FilePathChecks::Exists(FilePathChecks::Examine(backup)))
        ForceMoveFileWithRetry(day, backup, FileRetryLog());
      else
        ForceNonexistenceWithRetry(day, FileRetryLog());
    } else {
      LoadRotationOptions();
      CleanUp();
    }
  }
  state.logDate = today;
  // What the agent did on the machine is for its owner's eyes only.
  state.file.OpenExistingOrNew(today.PathLocation(), 0600);
  state.lastAtLine.clear();
}

void Log::Close() {
  try {
    State().file.Close();
  } catch (...) {
  }
}

void Log::CleanUp() {
  try {
    FileLocation const folder = Environment().LogLocation();
    CleanUpDirectoryByDate(folder, UTF8Ref(".log"), State().logDays);
    CleanUpDirectoryByDate(folder, UTF8Ref(".bkg"), State().logDays);
  } catch (...) {
  }
}

void Log::CleanUpDirectoryByDate(FileLocation const& folder, UStringRef<UTF8> const& fileType,
                                 std::uint32_t days) {
  std::uint32_t const threshold = LogDate(0).AbsoluteDay() - days;
  // Appended, not a literal joined before a temporary, on which g++ 12 at -O3 warns falsely.
  std::string pattern(1, '*');
  pattern += Text(fileType);
  for (MacintoshPlatform::FileLoop loop(folder, UTF8Ref(pattern)); loop.Unfinished(); ++loop) {
    FileItem const& item = *loop;
    if (item.IsLink() || !item.IsFile()) continue;
    LogDate date;
    if (!LogDate::ConvertFileLocationToLogDate(item.Location(), date)) continue;
    if (date.AbsoluteDay() < threshold) DeleteFileWithRetry(item.Location(), FileRetryLog());
  }
}

void Log::TimestampStartMsg(std::string& output) {
  TimeObject const now = Environment().Now();
  if (Environment().TimestampsDetail()) {
    ConstDataOfCapacity<31> const text = TimeToText(now);
    output.append(text.c_str(), text.size());
    return;
  }
  ConstDataOfCapacity<5> const zone = TimeZoneToText(now.zone);
  output += "At " + Two(now.time.hour) + ":" + Two(now.time.minute) + ":" + Two(now.time.second) + " ";
  output.append(zone.c_str(), zone.size());
}

void Log::Write(UStringRef<UTF8> const& source, UStringRef<UTF8> const& detail,
                UStringRef<UTF8> const& text) {
  RequireMainThread();
  // The journal has the entry even when the day file cannot be written; the line is made only
  // where a journal reads it.
  if (JournalStream::Attached()) {
    std::string line = OneLine(AsStringView(source));
    if (!line.empty()) line += ": ";
    line += OneLine(AsStringView(text));
    JournalStream::Write(State().severity, line);
  }
  Open();
  LogState& state = State();
  FileWriter writer(state.file, state.file.Length());
  if (writer.Offset() == 0) {
    writer << ConstData(kByteOrderMark, sizeof kByteOrderMark);
    state.firstWrite = true;
    DayBanner(writer);
  } else if (!state.firstWrite) {
    state.firstWrite = true;
    DayBanner(writer);
  }
  bool const detailed = Environment().TimestampsDetail();
  std::string header;
  TimestampStartMsg(header);
  header += " - ";
  header += OneLine(AsStringView(source));
  if (!detail.empty()) {
    header += " (";
    header += OneLine(AsStringView(detail));
    header += detailed ? ") - " : ")";
  }
  if (detailed) {
    Put(writer, header);
  } else if (header != state.lastAtLine) {
    Put(writer, header);
    Put(writer, kNewLine);
    state.lastAtLine = header;
  }
  if (!detailed) Put(writer, kIndent);
  Put(writer, OneLine(AsStringView(text)));
  Put(writer, kNewLine);
}

void Log::Write(UStringRef<UTF8> const& text) {
  RequireMainThread();
  LogState& state = State();
  FileWriter writer(state.file, state.file.Length());
  if (!Environment().TimestampsDetail()) Put(writer, kIndent);
  Put(writer, OneLine(AsStringView(text)));
  Put(writer, kNewLine);
}

void Log::DayBanner(FileWriter& writer) {
  LogEnvironment& environment = Environment();
  LogBannerFacts const facts = environment.BannerFacts();
  auto line = [&](std::string const& text, bool toDebugLog = true) {
    Put(writer, kIndent);
    Put(writer, text);
    Put(writer, kNewLine);
    if (toDebugLog) environment.DebugMessage(UTF8Ref(text));
  };
  if (writer.Offset() != 0) Put(writer, kNewLine);
  Put(writer, kRowSeparator);
  Put(writer, kNewLine);
  Put(writer, "Current Date: " + State().logDate.PrettyName());
  Put(writer, kNewLine);
  environment.DebugMessage(UTF8Ref(kRowSeparator));
  std::string const running = facts.runningSystem.empty() ? "Unknown" : "OSX " + facts.runningSystem;
  line("Client version " + facts.version + " built for OSX 1100.0 x86_64 running on " + running);
  line("Current Balance Settings: Use CPU: " +
       (facts.useCpuTime ? "True Entitlement: " + std::to_string(facts.entitlement) : std::string("False")) +
       " WorkIdle: " + std::to_string(facts.workIdle) + " SleepIdle: " + std::to_string(facts.sleepIdle));
  for (std::size_t i = 0; i < facts.ipAddresses.size(); ++i)
    line("IP Address " + std::to_string(i) + ": " + facts.ipAddresses[i]);
  line("Host name: " + facts.hostName);
  if (facts.computerId != 0) line("Computer ID: " + std::to_string(facts.computerId));
  line("Executable Location: " + facts.executableLocation);
  line("File Log Location: " + Text(environment.LogLocation().GetDisplayPath().Ref()));
  line("ICU " + facts.icuVersion + " init status: " + facts.icuInitStatus);
  line("Agent internal character set: UTF-8", false);
  auto transcoding = [](LogCharacterSet const& set) { return set.transcoding ? "Enabled" : "Disabled"; };
  line("ICU report character set: " + CharacterSetText(facts.reportSet) + " - Transcoding " +
       transcoding(facts.reportSet));
  line("ICU vkf character set: " + CharacterSetText(facts.contentSet) + " - Transcoding " +
       transcoding(facts.contentSet));
  line("ICU local character set: " + CharacterSetText(facts.localSet) + " - Transcoding " +
       transcoding(facts.localSet) +
       (facts.localForcedToUTF8 ? " (forced by _ZLNClient_ClientEncoding_OverrideToUTF8)" : ""));
  if (facts.transcodingErrors != 0)
    line("ICU transcoding errors logged: " + std::to_string(facts.transcodingErrors));
  if (facts.debugLogDetail != 0) {
    line("EMSG Logging file: " + facts.debugLogPath);
    line("EMSG Logging Detail Level set to: " + std::to_string(facts.debugLogDetail));
  }
  Put(writer, kRowSeparator);
  Put(writer, kNewLine);
  environment.DebugMessage(UTF8Ref(kRowSeparator));
}

void Log::LogEcho(UStringRef<UTF8> const& prefix, UStringRef<UTF8> const& text, std::uint32_t index,
                  std::uint32_t type, std::uint32_t state) {
  try {
    LogActionContext const* const context = State().actionContext;
    if (!context) return;
    std::optional<std::string> const keyword = context->CommandKeyword(type);
    if (!keyword) return;
    std::string entry;
    if (!prefix.empty()) entry += Text(prefix) + " ";
    entry += *keyword + " ";
    if (state != 1) entry += Text(text) + " ";
    if (index != kNoAction) {
      if (std::optional<LoggedActionIdentity> const action = context->ActionAt(index)) {
        if (action->groupLeader)
          entry += "(group:" + std::to_string(*action->groupLeader) +
                   ",action:" + std::to_string(action->action) + ")";
        else
          entry += "(action:" + std::to_string(action->action) + ")";
      }
    }
    MakeEntry(context->ActionSite(), UTF8Ref(entry));
  } catch (...) {
  }
}

namespace {

// The echo of a command that has moved on, by success, failure or otherwise: a later wait is said
// again. Words about the outcome go in parentheses after its name.
void EchoMovedOn(std::string_view outcome, UStringRef<UTF8> const& info, UStringRef<UTF8> const& text,
                 std::uint32_t index, std::uint32_t type, std::uint32_t state) {
  State().paused = false;
  if (outcome == "Command failed") State().severity = JournalStream::Severity::Warning;
  std::string prefix(outcome);
  if (!info.empty()) prefix += " (" + Text(info) + ")";
  Log::LogEcho(UTF8Ref(prefix), text, index, type, state);
  State().severity = JournalStream::Severity::Info;
}

}  // namespace

void Log::LogEchoStarted(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                         std::uint32_t state) {
  LogEcho(UTF8Ref("Command started -"), text, index, type, state);
}

void Log::LogEchoSuccess(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                         std::uint32_t state) {
  EchoMovedOn("Command succeeded", UTF8Ref(""), text, index, type, state);
}

void Log::LogEchoSuccess(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text, std::uint32_t index,
                         std::uint32_t type, std::uint32_t state) {
  EchoMovedOn("Command succeeded", info, text, index, type, state);
}

void Log::LogEchoPaused(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                        std::uint32_t state) {
  // A waiting command is tried on every pass of the service loop: say so once.
  if (State().paused) return;
  State().paused = true;
  LogEcho(UTF8Ref("Paused"), text, index, type, state);
}

void Log::LogEchoNotPaused(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                           std::uint32_t state) {
  EchoMovedOn("Not paused", UTF8Ref(""), text, index, type, state);
}

void Log::LogEchoFailure(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text, std::uint32_t index,
                         std::uint32_t type, std::uint32_t state) {
  EchoMovedOn("Command failed", info, text, index, type, state);
}

void Log::LogEchoSubstitutionFailure(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                                     std::uint32_t state) {
  EchoMovedOn("Command failed", UTF8Ref("Relevance substitution failed"), text, index, type, state);
}

void Log::LoadOptions(FileReader& reader) {
  unsigned char bytes[4];
  reader >> Data(bytes, bytes + sizeof bytes);
  std::memcpy(&State().logDays, bytes, sizeof bytes);
}

void Log::SaveOptions(FileWriter& writer) {
  unsigned char bytes[4];
  std::memcpy(bytes, &State().logDays, sizeof bytes);
  writer << ConstData(bytes, bytes + sizeof bytes);
}

std::uint32_t Log::LogDays() { return State().logDays; }

void Log::SetLogDays(std::uint32_t days) { State().logDays = days; }

void Log::BaseMakeEntry(UStringRef<UTF8> const& text) { MakeEntry(text); }
void Log::BaseClientShutdown(UStringRef<UTF8> const& reason) { ClientShutdown(reason); }
void Log::BaseLoadOptions(FileReader& reader) { LoadOptions(reader); }
void Log::BaseSaveOptions(FileWriter& writer) { SaveOptions(writer); }
void Log::BaseDefaults() { SetLogDays(90); }
void Log::BaseClose() { Close(); }
std::uint32_t Log::BaseLogDays() { return LogDays(); }

std::uint32_t Log::BaseIncrementLogDays() {
  if (LogDays() <= 365) SetLogDays(LogDays() + 1);
  return LogDays();
}

std::uint32_t Log::BaseDecrementLogDays() {
  if (LogDays() > 0) SetLogDays(LogDays() - 1);
  return LogDays();
}

void Log::BaseLogDays(std::uint32_t days) {
  SetLogDays(days);
  CleanUp();
}

void Log::BaseLogEcho(UStringRef<UTF8> const& prefix, UStringRef<UTF8> const& text, std::uint32_t index,
                      std::uint32_t type, std::uint32_t state) {
  LogEcho(prefix, text, index, type, state);
}
void Log::BaseLogEchoStarted(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                             std::uint32_t state) {
  LogEchoStarted(text, index, type, state);
}
void Log::BaseLogEchoSuccess(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                             std::uint32_t state) {
  LogEchoSuccess(text, index, type, state);
}
void Log::BaseLogEchoSuccess(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text, std::uint32_t index,
                             std::uint32_t type, std::uint32_t state) {
  LogEchoSuccess(info, text, index, type, state);
}
void Log::BaseLogEchoPaused(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                            std::uint32_t state) {
  LogEchoPaused(text, index, type, state);
}
void Log::BaseLogEchoNotPaused(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                               std::uint32_t state) {
  LogEchoNotPaused(text, index, type, state);
}
void Log::BaseLogEchoFailure(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text, std::uint32_t index,
                             std::uint32_t type, std::uint32_t state) {
  LogEchoFailure(info, text, index, type, state);
}
void Log::BaseLogEchoSubstitutionFailure(UStringRef<UTF8> const& text, std::uint32_t index,
                                         std::uint32_t type, std::uint32_t state) {
  LogEchoSubstitutionFailure(text, index, type, state);
}
