/*
 * Builds the texts that child worker errors carry and renders them as one line. Both ways of
 * making an error end in the constructor taking a file and a line: one raised here first has its
 * source path cut to the file name, while one the other process reported keeps its file as given.
 * Errors from system calls put the number, its text and any data into the debugging information.
 */
#include "Processes/ChildWorker/Errors.h"

#include <algorithm>
#include <cstring>

namespace ChildWorker {

namespace {

std::string DataSuffix(std::string const& data) {
  if (data.empty()) return std::string();
  return " data [" + data.substr(0, kAttachedDataLimit) + "]";
}

}  // namespace

char const* ErrnoText(int error) {
  // The GNU call returns a constant, untranslated text, or null for an unknown number, and takes
  // no lock or memory, which a forked child depends on.
  char const* const text = strerrordesc_np(error);
  return text == nullptr ? "unknown error" : text;
}

// The result points into the given path, so it lives only as long as that does.
char const* SourceFileName(char const* path) {
  char const* const slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

ErrorWithDebugInfo::ErrorWithDebugInfo(char const* typeName, WhichProcess who, std::string debugInfo,
                                       Where where)
    : ErrorWithDebugInfo(typeName, who, SourceFileName(where.file_name()), where.line(),
                         std::move(debugInfo)) {}

ErrorWithDebugInfo::ErrorWithDebugInfo(char const* typeName, WhichProcess who, std::string file,
                                       std::uint32_t line, std::string debugInfo)
    : m_inParent(who == kParent),
      m_typeName(typeName),
      m_file(std::move(file)),
      m_line(line),
      m_debugInfo(std::move(debugInfo)) {}

std::string ErrorWithDebugInfo::toString() const {
  return "from: " + std::string(m_inParent ? "PARENT" : "CHILD") + " type: " + m_typeName +
         " file: " + m_file + " line: " + std::to_string(m_line) + " debugInfo: " + m_debugInfo;
}

FailureWithErrno::FailureWithErrno(char const* typeName, WhichProcess who, int error, std::string const& data,
                                   Where where)
    : ErrorWithDebugInfo(
          typeName, who,
          "errno " + std::to_string(error) + " (" + std::string(ErrnoText(error)) + ")" + DataSuffix(data),
          where),
      m_errno(error) {}

std::string ShortWriteInfo(std::size_t attempted, std::size_t actual, unsigned char const* data) {
  // Cut before copying, so a large buffer is not duplicated. With 4096 bytes attempted and 100
  // written, the first 128 are attached, counted from the start of the data.
  std::string const attached(reinterpret_cast<char const*>(data), std::min(attempted, kAttachedDataLimit));
  return "bytes attempted " + std::to_string(attempted) + " bytes actual " + std::to_string(actual) +
         DataSuffix(attached);
}

std::string ChildDisconnectedInfo(pid_t pid) { return "pid " + std::to_string(pid); }

std::string MsgDataTooLongInfo(std::uint64_t length) { return "length " + std::to_string(length); }

}  // namespace ChildWorker
