// The persistent side of the facade: records kept in the "GlobalOptions" section of the Options
// store, and the action lock kept as a client setting.
#include <algorithm>
#include <exception>
#include <limits>
#include <string>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Facade/OptionsManagerState.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Calendar.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Parsing/TimeText.h"

namespace MacintoshPlatform {

using options_detail::LogClient;
using options_detail::TheState;

namespace {

SubsectionStore& Global() { return ZLNGlobalOptionStore(); }
UStringRef<UTF8> Key(char const* name) { return UTF8Ref(name); }

std::string ReadText(char const* name) {
  return std::string(AsStringView(Global().GetStringWithDefault(Key(name), UTF8Ref("")).Ref()));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b));
}

constexpr std::int64_t kMicrosecondsPerSecond = TimeInterval::kMicrosecondsPerSecond;

// A stored count of seconds as an instant. A count no instant can hold (a damaged store, or a
// time before 1970 stored as unsigned) is no time at all: the caller acts as when none is
// stored, which stores a good one again.
bool InstantOfStoredSeconds(std::uint64_t seconds, Instant& time) {
  if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / kMicrosecondsPerSecond))
    return false;
  time = Instant(static_cast<std::int64_t>(seconds) * kMicrosecondsPerSecond);
  return true;
}

}  // namespace

// ---- computer id, counters and sequence numbers ----------------------------------------------

std::uint64_t OptionsManager::ComputerId() {
  auto& s = TheState();
  if (s.computerId == 0) s.computerId = Global().GetUInt64WithDefault(Key("ComputerId"), 0);
  return s.computerId;
}

void OptionsManager::SetComputerId(std::uint64_t id) {
  if (!Global().SetUInt64(Key("ComputerId"), id)) {
    LogClient("Error writing computer id to GlobalOptions.");
    throw GlobalOptionStoreError("The computer id could not be written to GlobalOptions.");
  }
  TheState().computerId = id;
  EMsg::DebugMessage("Computer ID", std::to_string(id));
}

std::uint32_t OptionsManager::GetRegistrationCount() { return Global().GetUInt32WithDefault(Key("RegCount"), 0); }

void OptionsManager::SetRegistrationCount(std::uint32_t count) {
  // A lost registration count makes the server see a new computer, so the write is verified.
  try {
    if (!Global().SetUInt32(Key("RegCount"), count)) {
      LogClient("Error writing RegCount to GlobalOptions.");
      throw GlobalOptionStoreError("RegCount could not be written to GlobalOptions.");
    }
    if (!Global().Flush(Key("RegCount"))) {
      throw GlobalOptionStoreError("RegCount could not be flushed to GlobalOptions.");
    }
    return;
  } catch (std::exception const&) {
    LogClient("Unable to flush RegCount to GlobalOptions");
  }
  std::uint32_t const stored = Global().GetUInt32WithDefault(Key("RegCount"), 0);
  if (GetOptionValueBoolean(BooleanOptionId::ZLNClient_Register_StopOnFlushError)) {
    LogClient("_ZLNClient_Register_StopOnFlushError option set stop registration");
    throw GlobalOptionStoreError("RegCount could not be flushed to GlobalOptions.");
  }
  if (stored != count) {
    LogClient("Error is confirmed.  Reading RegCount value from registry indicates value was not updated.");
    throw GlobalOptionStoreError("RegCount could not be written to GlobalOptions.");
  }
  LogClient("Reading RegCount value from registry indicates value was updated properly.");
}

namespace {

void SetSequenceNumber(char const* key, std::uint32_t number) {
  try {
    if (Global().SetUInt32(Key(key), number)) {
      Global().Flush(Key(key));
    } else {
      EMsg::DebugMessage(std::string(key) + " set failed.");
    }
  } catch (std::exception const&) {
    EMsg::DebugMessage(std::string(key) + " flush failed.");
  }
}

}  // namespace

std::uint32_t OptionsManager::GetReportSequenceNumber() {
  return Global().GetUInt32WithDefault(Key("ReportSequenceNumber"), 1);
}
void OptionsManager::SetReportSequenceNumber(std::uint32_t number) {
  SetSequenceNumber("ReportSequenceNumber", number);
}
std::uint32_t OptionsManager::GetLastFullReportSequenceNumber() {
  return Global().GetUInt32WithDefault(Key("LastFullReportSequenceNumber"), 1);
}
void OptionsManager::SetLastFullReportSequenceNumber(std::uint32_t number) {
  SetSequenceNumber("LastFullReportSequenceNumber", number);
}

TimeInterval OptionsManager::GetLastKnownClockShift() {
  std::int64_t const seconds =
      Global().GetInt64WithDefault(Key("LastKnownClockShift"), 0, SubsectionStore::kAcceptUnsigned);
  return TimeInterval::FromSeconds(seconds);
}

void OptionsManager::SetLastKnownClockShift(TimeInterval shift) {
  // Division truncates toward zero: a shift of -1.5 s is kept as -1 s.
  Global().SetInt64(Key("LastKnownClockShift"), shift.Microseconds() / kMicrosecondsPerSecond);
}

bool OptionsManager::GetLastRelaySelectTime(Instant& time) {
  auto& s = TheState();
  if (s.lastRelaySelectSeconds == 0) {
    bool found = false;
    std::uint64_t const seconds = Global().GetUInt64(Key("LastRelaySelectTime"), found);
    if (!found) return false;
    s.lastRelaySelectSeconds = seconds;
  }
  return InstantOfStoredSeconds(s.lastRelaySelectSeconds, time);
}

void OptionsManager::SetLastRelaySelectTime(Instant time) {
  std::uint64_t const seconds = static_cast<std::uint64_t>(time.Microseconds() / kMicrosecondsPerSecond);
  TheState().lastRelaySelectSeconds = seconds;
  Global().SetUInt64(Key("LastRelaySelectTime"), seconds);
}

// ---- listen port ------------------------------------------------------------------------------

std::uint16_t OptionsManager::ListenPort() {
  auto& s = TheState();
  if (s.listenPort == 6603) {
    std::uint32_t const stored = Global().GetUInt32WithDefault(Key("ListenPort"), 6603);
    if (stored <= 65534) s.listenPort = static_cast<std::uint16_t>(stored);
  }
  return s.listenPort;
}

void OptionsManager::SetListenPort(std::uint16_t port, std::string const& wakeOnLanInfo) {
  auto& s = TheState();
  s.listenPort = port;
  s.wakeOnLanInfo = wakeOnLanInfo;
  Global().SetUInt32(Key("ListenPort"), port);
}

std::string OptionsManager::GetWOLNetInfo() { return TheState().wakeOnLanInfo; }

// ---- gather schedule --------------------------------------------------------------------------

bool OptionsManager::GatherManualOnly() { return Global().GetUInt32WithDefault(Key("GatherManualOnly"), 0) != 0; }
void OptionsManager::SetGatherManualOnly(bool value) { Global().SetUInt32(Key("GatherManualOnly"), value ? 1 : 0); }
bool OptionsManager::GatherOnlyDuringUserPeriod() {
  return Global().GetUInt32WithDefault(Key("GatherOnlyDuringUserPeriod"), 0) != 0;
}
std::uint32_t OptionsManager::GatherUserPeriodStart() {
  return Global().GetUInt32WithDefault(Key("GatherUserPeriodStart"), 21600);
}
std::uint32_t OptionsManager::GatherUserPeriodEnd() {
  return Global().GetUInt32WithDefault(Key("GatherUserPeriodEnd"), 79200);
}

// ---- versions and names -----------------------------------------------------------------------

std::string OptionsManager::GetLastClientVersionString() {
  return TheState().lastClientVersion = ReadText("LastClientVersion");
}
void OptionsManager::SetLastClientVersionString(std::string const& version) {
  Global().SetString(Key("LastClientVersion"), UTF8Ref(version));
}
std::string OptionsManager::GetRelayVersionString() {
  return TheState().lastRelayVersion = ReadText("LastRelayVersion");
}
void OptionsManager::SetLastRelayVersionString(std::string const& version) {
  Global().SetString(Key("LastRelayVersion"), UTF8Ref(version));
}
std::string OptionsManager::GetRegistrationServerVersionString() {
  return TheState().lastRegistrationServerVersion = ReadText("LastRegistrationServerVersion");
}
void OptionsManager::SetRegistrationServerVersionString(std::string const& version) {
  Global().SetString(Key("LastRegistrationServerVersion"), UTF8Ref(version));
}
std::string OptionsManager::GetServerName() { return TheState().serverName = ReadText("ServerName"); }
void OptionsManager::SetServerName(std::string const& name) { Global().SetString(Key("ServerName"), UTF8Ref(name)); }
std::uint32_t OptionsManager::GetServerId() { return Global().GetUInt32WithDefault(Key("ServerId"), 0); }
void OptionsManager::SetServerId(std::uint32_t id) { Global().SetUInt32(Key("ServerId"), id); }

// ---- the active action ------------------------------------------------------------------------

std::uint32_t OptionsManager::GetPostponedActionRemindIntervalSeconds() {
  return Global().GetUInt32WithDefault(Key("PostponedActionRemindIntervalSeconds"), 1800);
}
void OptionsManager::SetPostponedActionRemindIntervalSeconds(std::uint32_t seconds) {
  Global().SetUInt32(Key("PostponedActionRemindIntervalSeconds"), seconds);
}
bool OptionsManager::GetPostponedActionRemindTime(Instant& time) {
  bool found = false;
  std::uint64_t const seconds = Global().GetUInt64(Key("PostponedActionRemindTime"), found);
  return found && InstantOfStoredSeconds(seconds, time);
}
void OptionsManager::SetPostponedActionRemindTime(Instant time) {
  Global().SetUInt64(Key("PostponedActionRemindTime"),
                     static_cast<std::uint64_t>(time.Microseconds() / kMicrosecondsPerSecond));
}
OptionsManager::GlobalOptionWrites::GlobalOptionWrites() {
  try {
    Global().HoldWrites();
  } catch (...) {
  }
}
OptionsManager::GlobalOptionWrites::~GlobalOptionWrites() {
  try {
    Global().ReleaseWrites();
  } catch (...) {
  }
}

std::uint64_t OptionsManager::GetActiveActionId() { return Global().GetUInt64WithDefault(Key("LastActiveActionId"), 0); }
void OptionsManager::SetActiveActionId(std::uint64_t id, std::uint8_t failureReason) {
  Global().SetUInt64(Key("LastActiveActionId"), id);
  Global().SetUInt32(Key("LastActiveActionFailureReason"), failureReason);
}
std::uint8_t OptionsManager::GetActiveActionFailureReason() {
  return static_cast<std::uint8_t>(Global().GetUInt32WithDefault(Key("LastActiveActionFailureReason"), 0));
}
bool OptionsManager::GetActiveActionComplete() { return Global().GetBoolWithDefault(Key("LastActiveActionComplete"), false); }
void OptionsManager::SetActiveActionComplete(bool value) { Global().SetBool(Key("LastActiveActionComplete"), value); }
bool OptionsManager::GetActiveActionFailedState() {
  return Global().GetBoolWithDefault(Key("LastActiveActionFailedState"), false);
}
void OptionsManager::SetActiveActionFailedState(bool value) { Global().SetBool(Key("LastActiveActionFailedState"), value); }
std::int32_t OptionsManager::GetActiveActionLastWaitExitCode() {
  return static_cast<std::int32_t>(Global().GetUInt32WithDefault(Key("LastActiveActionLastWaitExitCode"), 0));
}
void OptionsManager::SetActiveActionLastWaitExitCode(std::int32_t code, bool valid) {
  Global().SetUInt32(Key("LastActiveActionLastWaitExitCode"), static_cast<std::uint32_t>(code));
  Global().SetBool(Key("LastActiveActionLastWaitExitCodeValid"), valid);
}
bool OptionsManager::GetActiveActionLastWaitExitCodeValid() {
  return Global().GetBoolWithDefault(Key("LastActiveActionLastWaitExitCodeValid"), false);
}
bool OptionsManager::GetRestartAttempted() { return Global().GetBoolWithDefault(Key("AttemptedRestart"), false); }
void OptionsManager::SetRestartAttempted(bool value) { Global().SetBool(Key("AttemptedRestart"), value); }
std::string OptionsManager::GetBootTime() { return ReadText("BootTime"); }
void OptionsManager::SetBootTime(std::string const& text) { Global().SetString(Key("BootTime"), UTF8Ref(text)); }
std::string OptionsManager::GetActionPostponedBootTime() { return ReadText("ActionPostponedBootTime"); }
void OptionsManager::SetActionPostponedBootTime(std::string const& text) {
  Global().SetString(Key("ActionPostponedBootTime"), UTF8Ref(text));
}

void OptionsManager::SetShutdownReason(std::string const& reason) {
  SetOptionValueString(StringOptionId::ZLNClient_LastShutdown_Reason, reason);
}

void OptionsManager::SetRelevanceResetFailed(std::string const& content) {
  auto const text = TimeToText(Instant::Now(), TimeZone::Local());
  ConstData const now = text;
  SetOptionValueString(StringOptionId::ZLNClient_EngineFailure_Time, std::string(now.begin(), now.end()));
  SetOptionValueString(StringOptionId::ZLNClient_EngineFailure_Content, content);
}

// ---- proxy records ----------------------------------------------------------------------------

void OptionsManager::LoadAutoProxyServerAndPort() {
  auto& s = TheState();
  s.autoProxyServer = ReadText("AutoProxyServer");
  std::uint32_t const port = Global().GetUInt32WithDefault(Key("AutoProxyPort"), 0);
  s.autoProxyPort = port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

void OptionsManager::LockProxyConfiguration(std::string const& server, std::uint16_t port) {
  auto& s = TheState();
  if (EqualsIgnoringCase(server, s.autoProxyServer)) return;
  s.proxyConfigChanged = true;
  s.autoProxyServer = server;
  s.autoProxyPort = port;
  Global().SetString(Key("AutoProxyServer"), UTF8Ref(server));
  Global().SetUInt32(Key("AutoProxyPort"), port);
}

void OptionsManager::GetRawProxyLists(std::string& proxyList, std::string& bypassList) {
  proxyList = ReadText("AutoProxyRawProxyList");
  bypassList = ReadText("AutoProxyRawBypassList");
}

void OptionsManager::SetRawProxyLists(std::string const& proxyList, std::string const& bypassList) {
  Global().SetString(Key("AutoProxyRawProxyList"), UTF8Ref(proxyList));
  Global().SetString(Key("AutoProxyRawBypassList"), UTF8Ref(bypassList));
}

// ---- action lock ------------------------------------------------------------------------------

void OptionsManager::SetActionLockController(std::string const& controller) {
  auto& s = TheState();
  std::string chosen = "nobody";
  s.lockController = kNobody;
  if (EqualsIgnoringCase(controller, "client")) {
    s.lockController = kClient;
    chosen = controller;
  } else if (EqualsIgnoringCase(controller, "console")) {
    s.lockController = kConsole;
    chosen = controller;
  } else if (EqualsIgnoringCase(controller, "nobody")) {
    chosen = controller;
  }
  Global().SetString(Key("ActionLockController"), UTF8Ref(chosen));
}

OptionsManager::LockController OptionsManager::GetActionLockController() { return TheState().lockController; }

void OptionsManager::SetActionLockExpireDate(Instant expiry, Instant effective) {
  std::string value;
  if (expiry == Instant(1)) {
    value = "false";
  } else if (expiry == Instant(0)) {
    value = "true";
  } else {
    auto const text = TimeToText(expiry, TimeZone(0));
    ConstData const bytes = text;
    value.assign(bytes.begin(), bytes.end());
  }
  // Written with the effective date, so that a lock issued earlier than the stored one is refused
  // by the dated store.
  ZLNSettingStore().Set(UTF8Ref("Client"), UTF8Ref("__LockState"), UTF8Ref(value), effective);
  SetOptionChanged("__LockState");
}

bool OptionsManager::GetActionLockExpireDate(Instant& expiry) {
  std::string const value = GetOptionValueString(StringOptionId::LockState);
  if (value.size() >= 64) {
    SetOptionValueString(StringOptionId::LockState, "");
    return false;
  }
  if (value.empty()) return false;
  if (EqualsIgnoringCase(value, "true")) {
    expiry = Instant(0);
    return true;
  }
  if (EqualsIgnoringCase(value, "false")) {
    expiry = Instant(1);
    return true;
  }
  try {
    expiry = Instant(TextToTime(UTF8Ref(value)));
    return true;
  } catch (DebuggableException const&) {
    return false;
  }
}

void OptionsManager::SetActionLockInitialMastheadValue(std::string const& value) {
  TheState().lockInitialMastheadValue = value;
}

void OptionsManager::SetActionLockInitial(Instant now) {
  std::string const& initial = TheState().lockInitialMastheadValue;
  Instant expiry = now;
  if (EqualsIgnoringCase(initial, "on")) {
    expiry = Instant(0);
  } else if (EqualsIgnoringCase(initial, "off")) {
    expiry = Instant(1);
  } else if (!initial.empty()) {
    std::uint32_t seconds = 0;
    if (TryReadAsciiDecimalNumeral(ConstData(std::string_view(initial)), seconds) != ReadNumeralResult::Read) {
      seconds = 0;
    }
    expiry = now + TimeInterval::FromSeconds(seconds);
  }
  Instant stored;
  if (!GetActionLockExpireDate(stored)) SetActionLockExpireDate(expiry, Instant(0));
}

void OptionsManager::SetActionLockOmitSite(std::string const& site) {
  auto& sites = TheState().lockOmitSites;
  if (std::find(sites.begin(), sites.end(), site) == sites.end()) sites.push_back(site);
}

bool OptionsManager::GetActionLockOmitSite(std::string const& site) {
  auto const& sites = TheState().lockOmitSites;
  return std::find(sites.begin(), sites.end(), site) != sites.end();
}

void OptionsManager::ResetActionLockOmit() { TheState().lockOmitSites.clear(); }

void OptionsManager::TransferOldActionLock() {
  Instant stored;
  if (GetActionLockExpireDate(stored)) return;
  bool found = false;
  std::uint64_t const expire = Global().GetUInt64(Key("ActionLockExpire"), found);
  if (!found) return;
  std::uint64_t const effective = Global().GetUInt64WithDefault(Key("ActionLockEffective"), 0);
  SetActionLockExpireDate(Instant(static_cast<std::int64_t>(expire)), Instant(static_cast<std::int64_t>(effective)));
}

}  // namespace MacintoshPlatform
