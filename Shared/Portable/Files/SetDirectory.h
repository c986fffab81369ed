#pragma once
// The process's working directory changed for the life of one object: an action runs its
// commands in its site's folder and the previous folder comes back afterwards. The working
// directory belongs to the whole process, so this is for the main thread only.

#include "Core/Exceptions/Exceptions.h"
#include "Files/FileLocation.h"

namespace MacintoshPlatform {

// The current directory could not be read (a path of 1024 bytes or more included).
class GetCWDFailed : public DebuggableException {};

class SetDirectory {
 public:
  // Remembers the current directory, then changes to the target. A target that cannot be made
  // current throws its file error (for example FileNotFoundError with the target and ENOENT):
  // relative paths would otherwise act in the previous folder. Nothing changes then.
  explicit SetDirectory(::FileLocation const& target);
  // Only remembers the current directory.
  SetDirectory();
  SetDirectory(SetDirectory const&) = delete;
  SetDirectory& operator=(SetDirectory const&) = delete;
  // Reset; a failure to change back is not reported (a destructor must not throw).
  ~SetDirectory();

  // Back to the remembered directory; nothing when none is remembered. Failures are silent.
  void Reset() noexcept;
  ::FileLocation const& Remembered() const { return m_remembered; }

 private:
  ::FileLocation m_remembered;
};

}  // namespace MacintoshPlatform

class SetDirectory {
 public:
  explicit SetDirectory(FileLocation const& target) : m_platform(target) {}
  SetDirectory() = default;

  void Reset() noexcept { m_platform.Reset(); }
  FileLocation const& Remembered() const { return m_platform.Remembered(); }

 private:
  MacintoshPlatform::SetDirectory m_platform;
};
