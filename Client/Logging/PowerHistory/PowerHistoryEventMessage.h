#pragma once
// The messages by which every thread reports to the power history. The code says what happened
// (the same codes as the events, and 401 to 407 for the settings); the subclasses carry the
// monotonic mark of the moment, a session, or a new setting. The history's queue owns them
// until the main thread drains it.

#include <cstdint>

#include "Core/Time.h"

namespace PowerHistoryMessageCodes {
inline constexpr std::int32_t kStop = 3;
inline constexpr std::int32_t kSleep = 5;
inline constexpr std::int32_t kWake = 7;
inline constexpr std::int32_t kActive = 101;
inline constexpr std::int32_t kIdle = 102;
inline constexpr std::int32_t kLogOn = 103;
inline constexpr std::int32_t kLogOff = 104;
inline constexpr std::int32_t kGlobalActive = 105;
inline constexpr std::int32_t kGlobalIdle = 106;
inline constexpr std::int32_t kEnable = 401;
inline constexpr std::int32_t kDisable = 402;
inline constexpr std::int32_t kTrackingWindow = 403;
inline constexpr std::int32_t kMonitorPollPeriod = 404;
inline constexpr std::int32_t kForcedCleanupPeriod = 405;
inline constexpr std::int32_t kMaximumNumberOfEvents = 406;
inline constexpr std::int32_t kIdleThreshold = 407;
}  // namespace PowerHistoryMessageCodes

class PowerHistoryEventMessage {
 public:
  explicit PowerHistoryEventMessage(std::int32_t code) : m_code(code) {}
  virtual ~PowerHistoryEventMessage() = default;
  std::int32_t Code() const { return m_code; }

 private:
  std::int32_t m_code;
};

class PowerEventMessage : public PowerHistoryEventMessage {
 public:
  PowerEventMessage(std::int32_t code, TimeMark mark) : PowerHistoryEventMessage(code), m_mark(mark) {}
  TimeMark Mark() const { return m_mark; }

 private:
  TimeMark m_mark;
};

class ActivityEventMessage : public PowerEventMessage {
 public:
  ActivityEventMessage(std::int32_t code, TimeMark mark, std::uint32_t session)
      : PowerEventMessage(code, mark), m_session(session) {}
  std::uint32_t Session() const { return m_session; }

 private:
  std::uint32_t m_session;
};

class TimeIntervalSettingEventMessage : public PowerHistoryEventMessage {
 public:
  TimeIntervalSettingEventMessage(std::int32_t code, TimeInterval value)
      : PowerHistoryEventMessage(code), m_value(value) {}
  TimeInterval Value() const { return m_value; }

 private:
  TimeInterval m_value;
};

class UIntSettingEventMessage : public PowerHistoryEventMessage {
 public:
  UIntSettingEventMessage(std::int32_t code, std::uint32_t value) : PowerHistoryEventMessage(code), m_value(value) {}
  std::uint32_t Value() const { return m_value; }

 private:
  std::uint32_t m_value;
};
