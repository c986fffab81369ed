#pragma once
// BaseLog: the log interface that shared code (the action-script commands) writes through.

#include <cstdint>

#include "Core/StringFamily/UStringRef.h"

class FileReader;
class FileWriter;

class BaseLog {
 public:
  virtual ~BaseLog() = default;

  virtual void BaseMakeEntry(UStringRef<UTF8> const& text) = 0;
  virtual void BaseClientShutdown(UStringRef<UTF8> const& reason) = 0;
  virtual void BaseLoadOptions(FileReader& reader) = 0;
  virtual void BaseSaveOptions(FileWriter& writer) = 0;
  // 90 days.
  virtual void BaseDefaults() = 0;
  virtual void BaseClose() = 0;
  virtual std::uint32_t BaseLogDays() = 0;
  // Never beyond 366 days, never below 0; both answer the value after the change.
  virtual std::uint32_t BaseIncrementLogDays() = 0;
  virtual std::uint32_t BaseDecrementLogDays() = 0;
  // Changes the retention and cleans up at once.
  virtual void BaseLogDays(std::uint32_t days) = 0;
  virtual void BaseLogEcho(UStringRef<UTF8> const& prefix, UStringRef<UTF8> const& text, std::uint32_t index,
                           std::uint32_t type, std::uint32_t state) = 0;
  virtual void BaseLogEchoStarted(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                                  std::uint32_t state) = 0;
  virtual void BaseLogEchoSuccess(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                                  std::uint32_t state) = 0;
  virtual void BaseLogEchoSuccess(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text,
                                  std::uint32_t index, std::uint32_t type, std::uint32_t state) = 0;
  virtual void BaseLogEchoPaused(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                                 std::uint32_t state) = 0;
  virtual void BaseLogEchoNotPaused(UStringRef<UTF8> const& text, std::uint32_t index, std::uint32_t type,
                                    std::uint32_t state) = 0;
  virtual void BaseLogEchoFailure(UStringRef<UTF8> const& info, UStringRef<UTF8> const& text,
                                  std::uint32_t index, std::uint32_t type, std::uint32_t state) = 0;
  virtual void BaseLogEchoSubstitutionFailure(UStringRef<UTF8> const& text, std::uint32_t index,
                                              std::uint32_t type, std::uint32_t state) = 0;
};
