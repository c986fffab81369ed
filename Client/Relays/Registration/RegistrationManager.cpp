#include "Client/Relays/Registration/RegistrationManager.h"

#include <stdexcept>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/Registration/RegistrationClocks.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Core/Calendar.h"
#include "Core/Parsing/IntervalText.h"
#include "Core/Parsing/Parser.h"
#include "Core/Parsing/TimeText.h"

using MacintoshPlatform::OptionsManager;

namespace {

// A jump of the server's clock within this much of what the agent expected is not worth a line.
constexpr TimeInterval kReportedJump = TimeInterval::FromSeconds(60);

// The instant a time text names: with the default zone for a text without one, or with none.
std::optional<Instant> ReadTime(std::string_view text, std::optional<TimeZone> defaultZone) {
  try {
    TimeObject const time = defaultZone ? TextToTime(UTF8Ref(text), *defaultZone) : TextToTime(UTF8Ref(text));
    return Instant(time);
  } catch (ParsingFailure const&) {
  } catch (InvalidTime const&) {
  }
  return std::nullopt;
}

}  // namespace

RegistrationManager& RegistrationManager::The() {
  static MachineClocks const clocks;
  static MachineClockSetter setter;
  static RegistrationManager* const instance = [] {
    RegistrationManagerServices services;
    services.clocks = &clocks;
    services.clockSetter = &setter;
    services.control = &ControlManager::The();
    return new RegistrationManager(services);
  }();
  return *instance;
}

RegistrationManager::RegistrationManager(RegistrationManagerServices const& services) : m_services(services) {
  if (m_services.clocks == nullptr || m_services.clockSetter == nullptr || m_services.control == nullptr)
    throw std::invalid_argument("The registration manager needs its clocks, its clock setter and the control manager");
  m_startDate = (m_services.clocks->LocalNow() - OptionsManager::GetLastKnownClockShift()).Microseconds();
  m_registrationMark = m_services.clocks->MonotonicMilliseconds();
}

RegistrationManager::~RegistrationManager() { UninstallFromPorts(); }

void RegistrationManager::InstallInPorts() { EvaluationServices::SetRegistration(this); }

void RegistrationManager::UninstallFromPorts() {
  try {
    if (&EvaluationServices::Registration() != this) return;
  } catch (NoEvaluationService const&) {
    return;
  }
  EvaluationServices::SetRegistration(nullptr);
}

std::function<Instant()> RegistrationManager::ServerClock() const {
  return [this] { return GetApparentServerDate(); };
}

Instant RegistrationManager::GetApparentServerDate() const {
  std::int64_t const elapsed = m_services.clocks->MonotonicMilliseconds() - m_registrationMark.load();
  std::int64_t const serverDate = m_serverDate.load();
  Instant const base(serverDate != 0 ? serverDate : m_startDate.load());
  return base + TimeInterval::FromMilliseconds(elapsed);
}

bool RegistrationManager::IsExpired(std::string_view time, bool useUtc) const {
  std::optional<Instant> const end =
      ReadTime(time, useUtc ? std::optional<TimeZone>() : std::optional<TimeZone>(TimeZone::Local()));
  if (!end) return true;
  return GetApparentServerDate() >= *end;
}

void RegistrationManager::SaveLastKnownClockShift(Instant serverTime) {
  OptionsManager::SetLastKnownClockShift(m_services.clocks->LocalNow() - serverTime);
}

void RegistrationManager::CorrectTime(std::string_view dateHeader, bool setClock, Instant expected,
                                      ReplyTransport transport) {
  // A reply without a date, or with one that does not read or lies before 1970, keeps the
  // server time it had: taking a new monotonic mark without a new date would move the apparent
  // time back.
  std::optional<Instant> const serverDate =
      dateHeader.empty() ? std::nullopt : ReadTime(dateHeader, std::nullopt);
  if (serverDate && serverDate->Microseconds() > 0) {
    m_serverDate = serverDate->Microseconds();
    m_registrationMark = m_services.clocks->MonotonicMilliseconds();
    SaveLastKnownClockShift(*serverDate);
    if (setClock) {
      Log::MakeEntry(UTF8Ref("Set time from registration server time"));
      // A clear-text reply, or one from a relay whose certificate was not verified, could come
      // from anyone on the path: it never sets the machine's clock.
      bool const set = transport == ReplyTransport::VerifiedTls &&
                       m_services.clockSetter->SetSystemClock(serverDate->Microseconds() /
                                                              TimeInterval::kMicrosecondsPerSecond);
      if (!set) EMsg::DebugMessage("Failed to set time");
    } else {
      TimeInterval const jump = *serverDate - expected;
      if (jump < -kReportedJump) {
        ConstDataOfCapacity<33> const text = IntervalToText(-jump);
        Log::MakeEntry(UTF8Ref("Server time is less than expected.  Reducing apparent server time by " +
                               std::string(text.c_str(), text.size())));
      } else if (jump > kReportedJump) {
        ConstDataOfCapacity<33> const text = IntervalToText(jump);
        Log::MakeEntry(UTF8Ref("Server time is greater than expected.  Increasing apparent server time by " +
                               std::string(text.c_str(), text.size())));
      }
    }
  }
  OptionsManager::SetActionLockInitial(GetApparentServerDate());
}

bool RegistrationManager::SyncToServerTime() {
  m_syncToServerTime = true;
  m_services.control->ForceRegister(RegisterOrRelaySelectReason::SynchronizeToServerTime);
  return true;
}
