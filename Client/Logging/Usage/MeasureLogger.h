#pragma once
// The measure log as the process table and the report and registration managers see it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Client/Logging/Usage/MeasureLoggerStream.h"
#include "Core/Time.h"

enum class LogMeasureEventType : std::uint32_t { Start = 1, End = 2 };

// What the process table knows when an inspector reads the events of one program: its latest
// refresh and the program's executables running then, with their instance counts.
struct RunningPrograms {
  Instant refreshInstant{0};
  std::vector<CountedExecutable> running;
};

class MeasureLogger {
 public:
  virtual void RecordEventReport(Instant const& when, std::uint32_t reportNumber) = 0;
  virtual void RecordEventFinish(Instant const& when) = 0;
  virtual void RecordEventApp(LogMeasureEventType type, Instant const& when, std::uint32_t count,
                              std::string_view text1, std::string_view text2, Instant const& modificationTime) = 0;
  // The next event of the program `name` into the stream; false when the iteration is over.
  virtual bool FindAppEvent(std::string_view name, MeasureLoggerStream& stream, RunningPrograms const& table) = 0;
  virtual void SampleTimeStamp(Instant const& now) = 0;
  virtual ~MeasureLogger() = default;
  // The instances of the program running when the stream's range begins (see FindAppEvent).
  virtual void EstablishInitialCounts(std::string_view name, MeasureLoggerStream& stream,
                                      RunningPrograms const& table) = 0;
  // The time of the report marker reading starts from; 0 when there is none.
  virtual Instant MarkInstant() const = 0;
};
