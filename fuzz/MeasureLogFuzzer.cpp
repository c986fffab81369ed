// The measure log, which the usage inspectors read back: the first line of the input names the
// program, the rest is the log. Every record reader runs over each line the log's line reader
// gives, and one whole inspector iteration runs over the log as a file, which must end: each
// record of the program stands for as many instances as its count, each of which starts and
// ends once in the iteration, so the events are bounded by the input's length and twice the sum
// of the counts. A log whose counts add up to more than a few hundred thousand is iterated that
// far only.

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "Client/Logging/Usage/ClientMeasureLogger.h"
#include "Client/Logging/Usage/LogLineScanner.h"
#include "Client/Logging/Usage/MeasureLogRecords.h"
#include "Core/Overflow.h"
#include "Core/StringFamily/UStringRef.h"
#include "Files/FileErrors.h"
#include "fuzz/FuzzInput.h"

namespace MLR = MeasureLogRecords;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string_view const input(reinterpret_cast<char const*>(data), size);
  std::size_t const firstBreak = input.find('\n');
  std::string_view const name = input.substr(0, firstBreak);
  std::string_view const log = firstBreak == std::string_view::npos ? std::string_view() : input.substr(firstBreak + 1);

  char folder[] = "/tmp/zln-measure-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 0;
  std::string const base(folder);
  std::string const path = base + "/measure.log";
  FILE* const file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    rmdir(folder);
    return 0;
  }
  if (!log.empty()) std::fwrite(log.data(), 1, log.size(), file);
  std::fclose(file);

  std::uint64_t counted = 0;
  {
    LogLineScanner scanner(FileLocation(UTF8Ref(path)), 0);
    std::string_view text;
    while (scanner.Next(text)) {
      MLR::Line const line = MLR::Split(text);
      MLR::AppFields fields;
      if (MLR::ParseRecord(line.rest, name, fields)) {
        fuzz::Check(fields.text2.size() <= line.rest.size(), "text 2 lies within the record");
        counted += fields.count;
      }
      (void)MLR::MarkerNumber(line.rest);
    }
  }

  {
    ClientMeasureLogger logger(FileLocation(UTF8Ref(path)), FileLocation(UTF8Ref(base + "/measure.tmp")),
                               FileLocation(UTF8Ref(base + "/measure.tim")), 300);
    RunningPrograms table;
    table.refreshInstant = Instant(1'000'000);
    MeasureLoggerStream stream;
    stream.started = true;
    std::uint64_t const bound = 4 * size + 16 + 2 * counted;
    std::uint64_t events = 0;
    while (events < 200'000 && logger.FindAppEvent(name, stream, table))
      fuzz::Check(++events < bound, "the iteration ends");
    Instant instant{0};
    (void)logger.LocateMarker(5, instant);
    logger.PurgeToMark(3);
  }
  unlink((base + "/measure.log").c_str());
  unlink((base + "/measure.tmp").c_str());
  rmdir(folder);
  return 0;
}
