// The files of one process, whose name and arguments anybody may choose. The first byte picks
// the reader; a stat text that reads must have a name from between its parentheses.

#include "Platform/Sessions/ProcessList.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  ConstData const text = input.Rest();
  ProcessRecord record;
  switch (choice % 3u) {
    case 0: {
      ProcessClock clock;
      clock.bootTime = 1700000000;
      if (ReadProcessStat(text, clock, record))
        fuzz::Check(record.name.size() + 2 < text.size(), "a process name longer than its text");
      break;
    }
    case 1: {
      (void)ReadProcessStatus(text, record);
      pid_t threadGroup = 0;
      (void)ReadProcessThreadGroup(text, threadGroup);
      break;
    }
    default: {
      ReadProcessArguments(text, record);
      std::size_t total = 0;
      for (std::string const& argument : record.arguments) total += argument.size() + 1;
      fuzz::Check(total >= text.size() && total <= text.size() + 1,
                  "arguments that do not add up to their text");
      break;
    }
  }
  return 0;
}
