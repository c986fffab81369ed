#include "Files/SetDirectory.h"

#include <unistd.h>

#include <cerrno>

#include "Files/FileIO.h"

namespace MacintoshPlatform {

namespace {

::FileLocation CurrentDirectory() {
  char path[1024];
  if (::getcwd(path, sizeof path) == nullptr) throw GetCWDFailed();
  return ::FileLocation(UTF8Ref(path));
}

}  // namespace

SetDirectory::SetDirectory() : m_remembered(CurrentDirectory()) {}

SetDirectory::SetDirectory(::FileLocation const& target) : m_remembered(CurrentDirectory()) {
  AutoNullTerminated<Local8Bit> const path = target.LocalPath();
  if (::chdir(path.Get()) != 0) {
    FileReadingPath::ThrowError(errno, &target);
  }
}

SetDirectory::~SetDirectory() { Reset(); }

void SetDirectory::Reset() noexcept {
  if (m_remembered.Path().empty()) return;
  try {
    AutoNullTerminated<Local8Bit> const path = m_remembered.LocalPath();
    [[maybe_unused]] int const ignored = ::chdir(path.Get());
  } catch (...) {
    // The remembered path came from the system; there is nothing to report it to here.
  }
}

}  // namespace MacintoshPlatform
