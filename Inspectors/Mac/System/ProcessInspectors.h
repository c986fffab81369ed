#pragma once
// "process" and the phrases that list the running processes, pick one by id or by name, and read
// its name, ids and executable.
//
// A value is a snapshot taken when it was made: it keeps answering after the process ended.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"

struct ProcessRecord;

class process {
 public:
  process() = default;
  explicit process(ProcessRecord const& record);

  pid_t Pid() const { return m_pid; }
  pid_t ParentPid() const { return m_parentPid; }
  // The bytes as the system gave them (not normalised).
  std::string const& Name() const { return m_name; }
  // The executable's path; empty when it could not be read.
  std::string const& ImagePath() const { return m_imagePath; }
  // Whether the file now at the image path is the one the process runs: not when the kernel
  // marks the executable removed (" (deleted)"), nor when another file stands at the path.
  bool ImageIsAtPath() const;

  // "process".
  static char const* TypeName();

 private:
  pid_t m_pid = 0;
  pid_t m_parentPid = 0;
  std::string m_name;
  std::string m_imagePath;
  std::uint64_t m_imageDevice = 0;
  std::uint64_t m_imageInode = 0;
};

// The process table cannot be read: an evaluation error, never an empty list.
class GetBSDProcessListFailed : public DebuggableException {};

// The name a process goes by: the last component of the executable's path (without the
// " (deleted)" the kernel adds once the file is gone), else the kernel's short command name.
std::string ProcessNameOf(std::string_view executablePath, std::string_view commandName);

// Whether a process name equals the text asked for, with ASCII letters of either case alike.
bool ProcessNameMatches(std::string_view name, std::string_view wanted);

// The process with that id; NoSuchObject for an id of 2^32 or more, a thread's id, or an id no
// running process has.
process numbered_process_of_world(unsigned long long id);
