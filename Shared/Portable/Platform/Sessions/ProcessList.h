#pragma once
// The table of all processes, read from the kernel's process folder ("/proc" under the system
// root) into records of our own that hold what the process inspectors ask about.
//
// Every file of a process is written by the kernel, but its name and arguments are chosen by
// whoever started it, so the readers below take any bytes and never trust a length or a
// delimiter they did not find.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Bytes.h"

struct ProcessRecord {
  pid_t pid = 0;
  pid_t parentPid = 0;
  pid_t processGroup = 0;
  pid_t sessionID = 0;
  // The controlling terminal's device number, 0 for none.
  std::int32_t terminal = 0;
  // The kernel's one-letter state: "R" running, "S" sleeping, "D" waiting on a device, "Z" a
  // zombie, "T" stopped, "I" idle...
  char state = 0;
  uid_t userID = 0;  // real
  uid_t effectiveUserID = 0;
  gid_t groupID = 0;  // real
  gid_t effectiveGroupID = 0;
  // The short command name the kernel keeps (at most 15 bytes), as any bytes.
  std::string name;
  // The executable's path; empty when it cannot be read (a kernel thread, or another user's
  // process without the privilege to look).
  std::string path;
  // The executable file's modification time (microseconds since the epoch) and length, taken
  // through the process's own link so that a replaced or deleted file still answers; 0 when the
  // link cannot be followed.
  std::int64_t executableModified = 0;
  std::uint64_t executableSize = 0;
  // The executable file's device and inode, through the same link: what tells whether the file
  // now at `path` is still the one the process runs (the text of a removed file's link reads
  // "<path> (deleted)", and a path may name another file since). 0 when the link cannot be
  // followed.
  std::uint64_t executableDevice = 0;
  std::uint64_t executableInode = 0;
  // The command line, one entry per argument; empty for a kernel thread or a zombie.
  std::vector<std::string> arguments;
  // Microseconds since the epoch.
  std::int64_t startTime = 0;
  // Processor time in microseconds.
  std::uint64_t userTime = 0;
  std::uint64_t systemTime = 0;
  std::int32_t priority = 0;
  std::int32_t nice = 0;
  std::int32_t threadCount = 0;
  // In bytes.
  std::uint64_t virtualSize = 0;
  std::uint64_t residentSize = 0;
};

// How much of each process a scan reads. The process table refreshes often and needs only the
// name, the ids of "stat" and the executable, so it skips the user ids and the command line.
// Names reads only the pid and the short command name ("comm").
enum class ProcessScanDepth {
  Full,
  NamesAndExecutables,
  Names,
};

// Every process of the process folder under the system root, in ascending pid. Returns 0, or the
// errno value of a folder that cannot be read (with the list left empty). A process that ends
// during the scan is left out.
int GetBSDProcessList(std::vector<ProcessRecord>& processes,
                      ProcessScanDepth depth = ProcessScanDepth::Full);
// The same over a given process folder.
int ScanProcessFolder(std::string const& folder, std::vector<ProcessRecord>& processes,
                      ProcessScanDepth depth = ProcessScanDepth::Full);
// The "stat" record of one process of the process folder under the system root; false when there
// is no such process or its record does not read.
bool ReadOneProcess(pid_t pid, ProcessRecord& record);
// The "stat" record and the executable's path of the process with that id, as a scan at the
// depth NamesAndExecutables reads them. False for a thread id: the kernel answers for a thread
// of another process under its own number, though no scan lists it.
bool ReadOneProcessWithExecutable(pid_t pid, ProcessRecord& record);

// What the clock-based fields are measured against.
struct ProcessClock {
  std::int64_t bootTime = 0;  // seconds since the epoch ("btime" of the process folder's "stat")
  std::int64_t ticksPerSecond = 100;
  std::int64_t pageSize = 4096;
};

// The readers of one process's files. Each returns false, leaving the fields it would set in an
// unspecified state, when the text does not have the kernel's form.
// "stat": "pid (name) state ppid ..." with a name that may hold spaces and parentheses.
bool ReadProcessStat(ConstData text, ProcessClock const& clock, ProcessRecord& record);
// "status": the "Uid:" and "Gid:" lines (real, effective, saved, file system).
bool ReadProcessStatus(ConstData text, ProcessRecord& record);
// "status": the "Tgid:" line, the id of the process a task belongs to.
bool ReadProcessThreadGroup(ConstData text, pid_t& threadGroup);
// "cmdline": the arguments, each ended by a zero byte (the last one's may be missing).
void ReadProcessArguments(ConstData text, ProcessRecord& record);
