#include "Client/Logging/PowerHistory/PowerHistoryLogger.h"

PowerHistoryLogger::~PowerHistoryLogger() = default;

void PowerHistoryLogger::Initialize(FileLocation const&) {}

void PowerHistoryLogger::ReadSystemEvents(Instant now, TimeInterval, std::deque<PowerEvent>& events) {
  events.push_back(PowerEvent{PowerEventTypes::kStart, now});
}

void PowerHistoryLogger::ReadMonitorEvents(Instant now, TimeInterval, NullOr<unsigned> const& count,
                                           std::deque<MonitorPowerEvent>& events) {
  events.push_back(MonitorPowerEvent{PowerEventTypes::kStart, now, count});
}

void PowerHistoryLogger::InsertSystemEvent(Instant, PowerEventType) {}

void PowerHistoryLogger::InsertMonitorEvent(Instant, PowerEventType, NullOr<unsigned> const&) {}

void PowerHistoryLogger::CleanSystemEvents(Instant, bool) {}

void PowerHistoryLogger::CleanMonitorEvents(Instant, bool) {}

void PowerHistoryLogger::DisableLogging() {}

AutoUString<UTF8> PowerHistoryLogger::BackupLog(Instant) {
  static constexpr unsigned char kText[] = "NOT IMPLEMENTED";
  return AutoUString<UTF8>(UTF8(), kText, kText + sizeof kText - 1);
}
