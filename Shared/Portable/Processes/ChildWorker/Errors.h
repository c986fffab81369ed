#pragma once
// The error types of the child workers. They form a family of their own, apart from the
// system's other error types: a manager's owner catches ChildWorker::Error, resets the manager
// and carries on, whatever went wrong with the child.
//
// An error knows whether it was raised in the parent or in the child: an error that the child
// reported in an "error" message is raised again in the parent, marked as raised in the child,
// with the child's file, line and debugging information.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ChildWorker {

enum WhichProcess { kParent = 0, kChild = 1 };

class Error {
 public:
  virtual ~Error() = default;
};

// A read that waited with a time-out saw nothing arrive in time.
class Timeout : public Error {};
// A write found that the reading end of the pipe has gone.
class PipeClosed : public Error {};

// The place in the source where an error was raised, taken at the caller as a default argument.
// The compiler's own builtins serve here: both compilers the project builds with provide them,
// while the standard library's wrapper needs a builtin that older clang releases lack.
class SourcePlace {
 public:
  static constexpr SourcePlace current(char const* file = __builtin_FILE(),
                                       std::uint32_t line = __builtin_LINE()) {
    return SourcePlace(file, line);
  }

  constexpr char const* file_name() const { return m_file; }
  constexpr std::uint32_t line() const { return m_line; }

 private:
  constexpr SourcePlace(char const* file, std::uint32_t line) : m_file(file), m_line(line) {}

  char const* m_file;
  std::uint32_t m_line;
};

class ErrorWithDebugInfo : public Error {
 public:
  using Where = SourcePlace;

  ErrorWithDebugInfo(char const* typeName, WhichProcess who, std::string debugInfo, Where where);
  // An error the other process reported: its own file, line and debugging information.
  ErrorWithDebugInfo(char const* typeName, WhichProcess who, std::string file, std::uint32_t line,
                     std::string debugInfo);

  bool RaisedInParent() const { return m_inParent; }
  std::string const& TypeName() const { return m_typeName; }
  std::string const& File() const { return m_file; }
  std::uint32_t Line() const { return m_line; }
  std::string const& DebugInfo() const { return m_debugInfo; }

  // "from: PARENT type: ProtocolError file: ... line: 12 debugInfo: ..."
  std::string toString() const;

 private:
  bool m_inParent;
  std::string m_typeName;
  std::string m_file;
  std::uint32_t m_line;
  std::string m_debugInfo;
};

// Each type takes no debugging information, a string, a text or a byte range; the place it was
// raised is taken from the caller.
#define ZLN_CHILD_WORKER_ERROR(Name, Base)                                         \
  class Name : public Base {                                                       \
   public:                                                                         \
    explicit Name(WhichProcess who, Where where = Where::current())                \
        : Base(#Name, who, std::string(), where) {}                                \
    Name(WhichProcess who, std::string info, Where where = Where::current())       \
        : Base(#Name, who, std::move(info), where) {}                              \
    Name(WhichProcess who, char const* info, Where where = Where::current())       \
        : Base(#Name, who, std::string(info), where) {}                            \
    Name(WhichProcess who, unsigned char const* begin, unsigned char const* end,   \
         Where where = Where::current())                                           \
        : Base(#Name, who, std::string(begin, end), where) {}                      \
    Name(WhichProcess who, std::string file, std::uint32_t line, std::string info) \
        : Base(#Name, who, std::move(file), line, std::move(info)) {}              \
  }

ZLN_CHILD_WORKER_ERROR(AssertionFailure, ErrorWithDebugInfo);
// End of file where a header was expected.
ZLN_CHILD_WORKER_ERROR(NoMoreData, ErrorWithDebugInfo);
ZLN_CHILD_WORKER_ERROR(ShortWrite, ErrorWithDebugInfo);
ZLN_CHILD_WORKER_ERROR(ChildUnresponsive, ErrorWithDebugInfo);
ZLN_CHILD_WORKER_ERROR(ChildDisconnected, ErrorWithDebugInfo);
ZLN_CHILD_WORKER_ERROR(ProtocolError, ErrorWithDebugInfo);
ZLN_CHILD_WORKER_ERROR(RequestHandlerThrew, ErrorWithDebugInfo);
ZLN_CHILD_WORKER_ERROR(MsgDataTooLong, ErrorWithDebugInfo);
// The manager was used out of order.
ZLN_CHILD_WORKER_ERROR(Invalid, ErrorWithDebugInfo);
ZLN_CHILD_WORKER_ERROR(EmptyNonterminalResponseChunk, ErrorWithDebugInfo);
ZLN_CHILD_WORKER_ERROR(BadChildSettingName, ErrorWithDebugInfo);
ZLN_CHILD_WORKER_ERROR(BadChildSettingValue, ErrorWithDebugInfo);

// A failed system call: the error number and its text, and the start of the data being
// written when there was some.
class FailureWithErrno : public ErrorWithDebugInfo {
 public:
  int Errno() const { return m_errno; }

 protected:
  FailureWithErrno(char const* typeName, WhichProcess who, int error, std::string const& data, Where where);

 private:
  int m_errno;
};

#define ZLN_CHILD_WORKER_ERRNO_ERROR(Name)                                     \
  class Name : public FailureWithErrno {                                       \
   public:                                                                     \
    Name(WhichProcess who, int error, std::string const& data = std::string(), \
         Where where = Where::current())                                       \
        : FailureWithErrno(#Name, who, error, data, where) {}                  \
  }

// The wait for input failed, or a stop was requested while waiting.
ZLN_CHILD_WORKER_ERRNO_ERROR(SelectSyscallFailed);
ZLN_CHILD_WORKER_ERRNO_ERROR(ReadSyscallFailed);
ZLN_CHILD_WORKER_ERRNO_ERROR(WriteSyscallFailed);
ZLN_CHILD_WORKER_ERRNO_ERROR(PipeSyscallFailed);
ZLN_CHILD_WORKER_ERRNO_ERROR(ForkSyscallFailed);

#undef ZLN_CHILD_WORKER_ERROR
#undef ZLN_CHILD_WORKER_ERRNO_ERROR

// The system's text for an error number; safe to call in a forked child.
char const* ErrnoText(int error);
// The file's own name, without the folders of the build.
char const* SourceFileName(char const* path);

// The debugging information of the types that make their own.
std::string ShortWriteInfo(std::size_t attempted, std::size_t actual, unsigned char const* data);
std::string ChildDisconnectedInfo(pid_t pid);
std::string MsgDataTooLongInfo(std::uint64_t length);

// How much of the data being written an error keeps.
constexpr std::size_t kAttachedDataLimit = 128;

}  // namespace ChildWorker
