#include "Client/Logging/Usage/ClientMeasureLogger.h"

#include <algorithm>
#include <exception>
#include <string>

#include "Client/Logging/Usage/LogLineScanner.h"
#include "Client/Logging/Usage/MeasureLogRecords.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Overflow.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileOperations.h"
#include "Files/FileStrings.h"
#include "Files/FileUtilities.h"

namespace MLR = MeasureLogRecords;

namespace {

// Which programs ran when is for the owner's eyes only.
constexpr unsigned kLogFileMode = 0600;

std::string PathText(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

bool LogExists(FileLocation const& log) {
  try {
    return log.IsFile();
  } catch (std::exception const&) {
    return false;
  }
}

}  // namespace

ClientMeasureLogger::ClientMeasureLogger(FileLocation const& log, FileLocation const& scratch,
                                         FileLocation const& sample, unsigned sampleIntervalSeconds)
    : m_log(log), m_scratch(scratch), m_sample(sample), m_sampleIntervalSeconds(sampleIntervalSeconds) {}

std::uint64_t ClientMeasureLogger::Append(std::string const& line) {
  FileWritingPath path;
  path.OpenExistingOrNew(m_log, kLogFileMode);
  std::uint64_t offset = path.Length();
  FileWriter writer(path, offset);
  // A crash or a full disk during an earlier append can leave a last line without its end:
  // written straight after it, this line would join it and be read as that line's rest.
  if (offset != 0) {
    unsigned char last = 0;
    FileReader reader(path, offset - 1);
    reader >> Data(&last, 1);
    if (last != '\n') {
      writer << ConstData(std::string_view("\r\n"));
      offset += 2;
    }
  }
  writer << ConstData(line);
  path.Close();
  return offset;
}

void ClientMeasureLogger::RecordEventApp(LogMeasureEventType type, Instant const& when, std::uint32_t count,
                                         std::string_view text1, std::string_view text2,
                                         Instant const& modificationTime) {
  if (!m_loggingOn) return;
  char kind = 0;
  if (type == LogMeasureEventType::Start) kind = 'S';
  if (type == LogMeasureEventType::End) kind = 'E';
  if (kind == 0) return;
  std::string const line = MLR::AppLine(kind, when, count, modificationTime, text1, text2);
  if (line.empty()) return;
  try {
    Append(line);
    m_markerNeeded = true;
    m_lastWriteInstant = when;
  } catch (std::exception const&) {
    // A lost event costs one run of one program in a report; the agent goes on.
  }
}

void ClientMeasureLogger::RecordEventReport(Instant const& when, std::uint32_t reportNumber) {
  if (!m_loggingOn) return;
  if (m_markerNeeded) {
    try {
      m_lastMarkerOffset = Append(MLR::MarkerLine(when, reportNumber));
      m_markInstant = when;
      m_lastWriteInstant = when;
      m_markerNeeded = false;
    } catch (std::exception const&) {
    }
  }
  m_lastReportNumber = reportNumber;
  m_lastReportInstant = when;
}

void ClientMeasureLogger::RecordEventFinish(Instant const& when) {
  try {
    Append(MLR::FinishLine(when));
    m_lastWriteInstant = when;
  } catch (std::exception const&) {
  }
}

void ClientMeasureLogger::SampleTimeStamp(Instant const& now) {
  m_lastSampleInstant = now;
  if (now >= m_lastWriteInstant && now < m_lastWriteInstant + TimeInterval::FromSeconds(m_sampleIntervalSeconds))
    return;
  m_lastWriteInstant = now;
  ReplaceFileContents(PathText(m_sample), std::to_string(MLR::Seconds(now)), 0644);
}

void ClientMeasureLogger::ProcessClientRestart() {
  try {
    std::string const text = ReadFileIntoRawString(m_sample, 64);
    std::uint32_t seconds = 0;
    if (TryReadAsciiDecimalNumeral(ConstData(text), seconds) != ReadNumeralResult::Read || seconds == 0) return;
    m_lastWriteInstant = MLR::FromSeconds(seconds);
    RecordEventFinish(m_lastWriteInstant);
  } catch (std::exception const&) {
    // No sample, no known end of the previous run: nothing to close.
  }
}

void ClientMeasureLogger::Shutdown(ProcessTable const& table) {
  if (m_loggingOn && m_lastSampleInstant != Instant(0)) {
    for (ProcessEntry const& entry : table.Entries())
      for (std::uint32_t count = entry.previousCount; count >= 1; --count)
        RecordEventApp(LogMeasureEventType::End, m_lastSampleInstant, count, entry.variant,
                       entry.identity.TextRepresentation(), entry.identity.modificationTime);
  }
  m_loggingOn = false;
}

void ClientMeasureLogger::Reset() {
  m_markInstant = Instant(0);
  m_markerNeeded = true;
  m_lastReportNumber = 0;
  m_lastMarkerOffset = 0;
  m_lastReportInstant = Instant(0);
  m_baseOffset = 0;
  try {
    ForceNonexistenceWithRetry(m_log, FileRetryLog());
  } catch (std::exception const&) {
  }
}

std::uint64_t ClientMeasureLogger::LocateMarker(std::uint32_t n, Instant& instant) const {
  instant = Instant(0);
  std::uint64_t result = 0;
  try {
    if (!LogExists(m_log)) return 0;
    LogLineScanner scanner(m_log, 0);
    std::string_view text;
    while (scanner.Next(text)) {
      MLR::Line const line = MLR::Split(text);
      if (line.kind == MLR::Kind::Marker) {
        std::optional<std::uint32_t> const number = MLR::MarkerNumber(line.rest);
        if (line.time == 0 || !number) continue;
        if (*number <= n) {
          instant = MLR::FromSeconds(line.time);
          result = scanner.LineStart();
        }
        if (*number >= n) break;
      } else if ((line.kind == MLR::Kind::Start || line.kind == MLR::Kind::End) && instant == Instant(0)) {
        instant = MLR::FromSeconds(line.time);
      }
    }
  } catch (std::exception const&) {
    instant = Instant(0);
    return 0;
  }
  return result;
}

void ClientMeasureLogger::RewindToMark(std::uint32_t n) {
  if (n != 0 && n == m_lastReportNumber) {
    m_baseOffset = m_lastMarkerOffset;
    m_markInstant = m_lastReportInstant;
    return;
  }
  m_baseOffset = LocateMarker(n, m_markInstant);
}

void ClientMeasureLogger::PurgeToMark(std::uint32_t n) {
  if (n == 0) return;
  Instant instant{0};
  std::uint64_t const offset = LocateMarker(n, instant);
  if (offset == 0) return;
  // The copy becomes the log, so it is made as private as the log from its first byte: a
  // scratch file of a run that stopped mid-purge (or whatever stands at its name) goes first,
  // and the copy is a new file of this process, never one found there or a link's target.
  try {
    DeleteFile(m_scratch);
  } catch (std::exception const&) {
    // Usually there is none; anything that stays makes the exclusive creation below fail.
  }
  try {
    {
      FileReadingPath source(m_log);
      FileWritingPath target;
      target.OpenNew(m_scratch, kLogFileMode, FinalLink::Refuse);
      FileWriter writer(target, 0);
      std::string block(LogLineScanner::kBlockBytes, '\0');
      std::uint64_t const length = source.Length();
      for (std::uint64_t at = offset; at < length;) {
        std::size_t const want = std::size_t(std::min<std::uint64_t>(block.size(), length - at));
        FileReader reader(source, at);
        reader >> Data(reinterpret_cast<unsigned char*>(block.data()), want);
        writer << ConstData(std::string_view(block.data(), want));
        at += want;
      }
      target.Close();
    }
    // On disk before the rename: a crash must leave the old log or the whole copy.
    SyncFile(m_scratch);
    ForceMoveFileWithRetry(m_scratch, m_log, FileRetryLog());
  } catch (std::exception const&) {
    try {
      ForceNonexistence(m_scratch);
    } catch (std::exception const&) {
    }
    return;
  }
  m_lastReportNumber = n;
  m_lastMarkerOffset = 0;
  m_lastReportInstant = instant;
  m_baseOffset = 0;
}

void ClientMeasureLogger::EstablishInitialCounts(std::string_view name, MeasureLoggerStream& stream,
                                                 RunningPrograms const& table) {
  stream.initialCountsNeeded = false;
  stream.initialCountsEstablished = true;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::vector<std::string> seen;
  auto rangeStart = [&] { return std::max(MLR::FromSeconds(first), stream.markInstant); };
  std::uint64_t const start = m_baseOffset + stream.offset;
  if (LogExists(m_log)) {
    LogLineScanner scanner(m_log, start);
    if (scanner.Length() >= start) {
      std::string_view text;
      while (scanner.Next(text)) {
        MLR::Line const line = MLR::Split(text);
        if (line.kind == MLR::Kind::Other) continue;
        if (line.kind == MLR::Kind::Finish) {
          if (seen.empty()) {
            stream.PrepareEmptyRange(MLR::FromSeconds(first), MLR::FromSeconds(last));
            stream.offset = scanner.Offset() - m_baseOffset;
          } else {
            stream.PrepareForInitialCounts(rangeStart());
          }
          return;
        }
        if (line.time != 0) {
          if (first == 0) first = line.time;
          last = line.time;
        }
        MLR::AppFields fields;
        if (line.kind == MLR::Kind::Marker || !MLR::ParseRecord(line.rest, name, fields)) continue;
        ProcessIdentifier identity;
        identity.SetFromTextRepresentation(fields.text2);
        identity.modificationTime = MLR::FromSeconds(fields.modified);
        std::string const& key = identity.TextRepresentation();
        if (std::find_if(seen.begin(), seen.end(), [&](std::string const& s) {
              return Ascii::EqualIgnoringCase(ConstData(s), ConstData(key));
            }) != seen.end())
          continue;
        seen.push_back(key);
        if (CountedExecutable* counted = stream.counts.Find(key))
          counted->count = fields.count;
        else
          stream.counts.AddIfMissing(identity, fields.count);
      }
    }
  }
  for (CountedExecutable const& running : table.running) {
    std::string const& key = running.identity.TextRepresentation();
    if (std::find_if(seen.begin(), seen.end(), [&](std::string const& s) {
          return Ascii::EqualIgnoringCase(ConstData(s), ConstData(key));
        }) != seen.end())
      continue;
    if (CountedExecutable* counted = stream.counts.Find(key))
      counted->count = running.count;
    else
      stream.counts.AddIfMissing(running.identity, running.count);
  }
  stream.rangeEndTime = table.refreshInstant;
  stream.PrepareForInitialCounts(rangeStart());
}

bool ClientMeasureLogger::ReadEvents(std::string_view name, MeasureLoggerStream& stream,
                                     RunningPrograms const& table) {
  std::uint64_t const start = m_baseOffset + stream.offset;
  std::uint64_t length = 0;
  if (LogExists(m_log)) {
    LogLineScanner scanner(m_log, start);
    length = scanner.Length();
    if (length >= start) {
      std::string_view text;
      while (scanner.Next(text)) {
        stream.offset = scanner.Offset() - m_baseOffset;
        MLR::Line const line = MLR::Split(text);
        if (line.kind == MLR::Kind::Other) continue;
        if (line.kind == MLR::Kind::Finish) {
          stream.PrepareForFlushCounts(stream.rangeEndTime);
          return false;
        }
        if (line.time != 0) stream.rangeEndTime = MLR::FromSeconds(line.time);
        MLR::AppFields fields;
        if (line.kind == MLR::Kind::Marker || !MLR::ParseRecord(line.rest, name, fields)) continue;
        ProcessIdentifier identity;
        identity.SetFromTextRepresentation(fields.text2);
        identity.modificationTime = MLR::FromSeconds(fields.modified);
        bool const isStart = line.kind == MLR::Kind::Start;
        CountedExecutable const* applied = nullptr;
        if (!stream.counts.UpdateCounts(isStart, identity, applied)) continue;
        stream.event = AppEvent{isStart ? AppEventKind::Start : AppEventKind::End, MLR::FromSeconds(line.time),
                                applied->identity, applied->count};
        return true;
      }
      length = scanner.Length();
    }
  }
  if (length >= (std::uint64_t(1) << 32)) throw RequiredValueWouldOverflow();
  if (length >= m_baseOffset) stream.offset = length - m_baseOffset;
  stream.endOfLog = true;
  stream.PrepareForFlushCounts(table.refreshInstant);
  return false;
}

bool ClientMeasureLogger::FindAppEvent(std::string_view name, MeasureLoggerStream& stream,
                                       RunningPrograms const& table) {
  for (;;) {
    if (stream.ProcessQueuedEvents()) return true;
    if (stream.endOfLog) return false;
    if (stream.initialCountsNeeded) {
      EstablishInitialCounts(name, stream, table);
      continue;
    }
    if (ReadEvents(name, stream, table)) return true;
  }
}
