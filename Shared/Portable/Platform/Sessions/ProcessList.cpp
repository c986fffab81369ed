#include "Platform/Sessions/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "Core/Ascii/AsciiNumerals.h"
#include "Files/SystemRoot.h"
#include "Platform/Sessions/BoundedFile.h"

namespace {

// A command line may be long (the kernel allows megabytes); the inspectors need its start.
constexpr std::size_t kArgumentsLimit = 128 * 1024;
constexpr std::size_t kSmallFileLimit = 16 * 1024;

template <typename T>
bool ReadSigned(ConstData field, T& target) {
  long long value = 0;
  if (TryReadAsciiDecimalNumeral(field, value) != ReadNumeralResult::Read) return false;
  target = static_cast<T>(value);
  return true;
}

bool ReadUnsigned(ConstData field, std::uint64_t& target) {
  unsigned long long value = 0;
  if (TryReadAsciiDecimalNumeral(field, value) != ReadNumeralResult::Read) return false;
  target = value;
  return true;
}

std::uint64_t TicksToMicroseconds(std::uint64_t ticks, ProcessClock const& clock) {
  std::uint64_t const perSecond = clock.ticksPerSecond > 0 ? std::uint64_t(clock.ticksPerSecond) : 100;
  return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

// The first `count` fields of `text` into `fields`, split at single blanks, each field trimmed
// of white space and empty ones left out. Returns how many were found, at most `count`. Every
// process's stat text goes through here at every scan, so it collects no more than it needs and
// allocates nothing.
std::size_t TakeFields(ConstData text, ConstData* fields, std::size_t count) {
  std::size_t found = 0;
  unsigned char const* from = text.begin();
  unsigned char const* const end = text.end();
  while (found < count && from < end) {
    void const* const blank = std::memchr(from, ' ', std::size_t(end - from));
    unsigned char const* const until = blank != nullptr ? static_cast<unsigned char const*>(blank) : end;
    ConstData const field = TrimAsciiWhitespace(ConstData(from, until));
    if (!field.empty()) fields[found++] = field;
    if (until == end) break;
    from = until + 1;
  }
  return found;
}

ProcessClock MachineClock(int procFolder) {
  ProcessClock clock;
  long const ticks = sysconf(_SC_CLK_TCK);
  if (ticks > 0) clock.ticksPerSecond = ticks;
  long const page = sysconf(_SC_PAGESIZE);
  if (page > 0) clock.pageSize = page;
  std::string stat;
  if (ReadBoundedFile(procFolder, "stat", 1024 * 1024, BeyondLimit::Cut, stat) == 0) {
    for (ConstData const line : ConstData(stat).Split("\n"_cd)) {
      if (line.StartsWith("btime "_cd)) ReadSigned(line.From(6), clock.bootTime);
    }
  }
  return clock;
}

void ReadExecutable(int process, ProcessRecord& record) {
  char path[4096];
  ssize_t const length = readlinkat(process, "exe", path, sizeof path);
  if (length > 0 && std::size_t(length) < sizeof path) {
    record.path.assign(path, std::size_t(length));
    struct stat executable {};
    if (fstatat(process, "exe", &executable, 0) == 0 && S_ISREG(executable.st_mode)) {
      record.executableModified =
          std::int64_t(executable.st_mtim.tv_sec) * 1000000 + executable.st_mtim.tv_nsec / 1000;
      record.executableSize = std::uint64_t(executable.st_size);
      record.executableDevice = std::uint64_t(executable.st_dev);
      record.executableInode = std::uint64_t(executable.st_ino);
    }
  }
}

}  // namespace

bool ReadProcessStat(ConstData text, ProcessClock const& clock, ProcessRecord& record) {
  // The name is whatever lies between the first "(" and the last ")".
  std::uint64_t const open = text.PositionOf('(');
  if (open >= text.size()) return false;
  void const* const last = memrchr(text.begin() + open + 1, ')', text.size() - open - 1);
  if (last == nullptr) return false;
  std::uint64_t const close = std::uint64_t(static_cast<unsigned char const*>(last) - text.begin());
  if (!ReadSigned(TrimAsciiWhitespace(text.First(open)), record.pid)) return false;
  record.name = MakeString(text.Middle(open + 1, close));

  // state, ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt, majflt, cmajflt, utime,
  // stime, cutime, cstime, priority, nice, num_threads, itrealvalue, starttime, vsize, rss
  ConstData fields[22];
  if (TakeFields(text.From(close + 1), fields, std::size(fields)) < std::size(fields) || fields[0].size() != 1)
    return false;
  record.state = static_cast<char>(fields[0][0]);
  std::uint64_t userTicks = 0;
  std::uint64_t systemTicks = 0;
  std::uint64_t startTicks = 0;
  std::uint64_t residentPages = 0;
  bool const read = ReadSigned(fields[1], record.parentPid) && ReadSigned(fields[2], record.processGroup) &&
                    ReadSigned(fields[3], record.sessionID) && ReadSigned(fields[4], record.terminal) &&
                    ReadUnsigned(fields[11], userTicks) && ReadUnsigned(fields[12], systemTicks) &&
                    ReadSigned(fields[15], record.priority) && ReadSigned(fields[16], record.nice) &&
                    ReadSigned(fields[17], record.threadCount) && ReadUnsigned(fields[19], startTicks) &&
                    ReadUnsigned(fields[20], record.virtualSize) && ReadSigned(fields[21], residentPages);
  if (!read) return false;
  record.userTime = TicksToMicroseconds(userTicks, clock);
  record.systemTime = TicksToMicroseconds(systemTicks, clock);
  record.startTime = clock.bootTime * 1000000 + std::int64_t(TicksToMicroseconds(startTicks, clock));
  record.residentSize = residentPages * std::uint64_t(clock.pageSize);
  return true;
}

bool ReadProcessStatus(ConstData text, ProcessRecord& record) {
  bool uids = false;
  bool gids = false;
  for (ConstData const line : text.Split("\n"_cd)) {
    bool const isUid = line.StartsWith("Uid:"_cd);
    if (!isUid && !line.StartsWith("Gid:"_cd)) continue;
    std::vector<ConstData> ids;
    for (ConstData const field : line.From(4).Split("\t"_cd, true))
      if (!field.empty()) ids.push_back(field);
    std::uint32_t real = 0;
    std::uint32_t effective = 0;
    if (ids.size() < 2 || TryReadAsciiDecimalNumeral(ids[0], real) != ReadNumeralResult::Read ||
        TryReadAsciiDecimalNumeral(ids[1], effective) != ReadNumeralResult::Read)
      return false;
    if (isUid) {
      record.userID = real;
      record.effectiveUserID = effective;
      uids = true;
    } else {
      record.groupID = real;
      record.effectiveGroupID = effective;
      gids = true;
    }
  }
  return uids && gids;
}

bool ReadProcessThreadGroup(ConstData text, pid_t& threadGroup) {
  for (ConstData const line : text.Split("\n"_cd)) {
    if (line.StartsWith("Tgid:"_cd)) return ReadSigned(TrimAsciiWhitespace(line.From(5)), threadGroup);
  }
  return false;
}

void ReadProcessArguments(ConstData text, ProcessRecord& record) {
  record.arguments.clear();
  while (!text.empty()) {
    std::uint64_t const end = text.PositionOf(static_cast<unsigned char>(0));
    record.arguments.push_back(MakeString(text.First(end)));
    text = text.From(end >= text.size() ? text.size() : end + 1);
  }
}

int ScanProcessFolder(std::string const& folder, std::vector<ProcessRecord>& processes,
                      ProcessScanDepth depth) {
  processes.clear();
  DIR* const proc = opendir(folder.c_str());
  if (proc == nullptr) return errno;
  bool const namesOnly = depth == ProcessScanDepth::Names;
  ProcessClock const clock = namesOnly ? ProcessClock() : MachineClock(dirfd(proc));
  bool const full = depth == ProcessScanDepth::Full;
  std::string content;
  while (dirent const* entry = readdir(proc)) {
    ProcessRecord record;
    ConstData const name{std::string_view(entry->d_name)};
    if (!ReadSigned(name, record.pid) || record.pid <= 0) continue;
    int const process = openat(dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (process < 0) continue;
    if (namesOnly) {
      if (ReadBoundedFile(process, "comm", kSmallFileLimit, BeyondLimit::Refuse, content) == 0) {
        if (!content.empty() && content.back() == '\n') content.pop_back();
        record.name = content;
        processes.push_back(std::move(record));
      }
      close(process);
      continue;
    }
    bool const whole =
        ReadBoundedFile(process, "stat", kSmallFileLimit, BeyondLimit::Refuse, content) == 0 &&
        ReadProcessStat(ConstData(content), clock, record) &&
        (!full || (ReadBoundedFile(process, "status", kSmallFileLimit, BeyondLimit::Refuse, content) == 0 &&
                   ReadProcessStatus(ConstData(content), record)));
    if (whole) {
      if (full && ReadBoundedFile(process, "cmdline", kArgumentsLimit, BeyondLimit::Cut, content) == 0)
        ReadProcessArguments(ConstData(content), record);
      ReadExecutable(process, record);
      processes.push_back(std::move(record));
    }
    close(process);
  }
  closedir(proc);
  std::sort(processes.begin(), processes.end(),
            [](ProcessRecord const& a, ProcessRecord const& b) { return a.pid < b.pid; });
  return 0;
}

int GetBSDProcessList(std::vector<ProcessRecord>& processes, ProcessScanDepth depth) {
  return ScanProcessFolder(SystemRoot::ResolveMachine("/proc"), processes, depth);
}

bool ReadOneProcess(pid_t pid, ProcessRecord& record) {
  if (pid <= 0) return false;
  std::string const path = SystemRoot::ResolveMachine("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  if (ReadBoundedFile(AT_FDCWD, path.c_str(), kSmallFileLimit, BeyondLimit::Refuse, content) != 0) return false;
  return ReadProcessStat(ConstData(content), ProcessClock{}, record);
}

bool ReadOneProcessWithExecutable(pid_t pid, ProcessRecord& record) {
  if (pid <= 0) return false;
  std::string const path = SystemRoot::ResolveMachine("/proc/" + std::to_string(pid));
  int const process = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (process < 0) return false;
  std::string content;
  pid_t threadGroup = 0;
  bool const read =
      ReadBoundedFile(process, "status", kSmallFileLimit, BeyondLimit::Refuse, content) == 0 &&
      ReadProcessThreadGroup(ConstData(content), threadGroup) && threadGroup == pid &&
      ReadBoundedFile(process, "stat", kSmallFileLimit, BeyondLimit::Refuse, content) == 0 &&
      ReadProcessStat(ConstData(content), ProcessClock{}, record) && record.pid == pid;
  if (read) ReadExecutable(process, record);
  close(process);
  return read;
}
