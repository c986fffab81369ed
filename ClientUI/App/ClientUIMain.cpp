#include "ClientUI/App/ClientUIMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "Core/Ascii/AsciiNumerals.h"
#include "Files/FileName.h"
#include "Platform/Sessions/ProcessList.h"

namespace {

constexpr char kHarnessArgument[] = "-harness";

std::string& RecordedExecutable() {
  static std::string location;
  return location;
}

bool PointAtNull(int descriptor) {
  int const null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return false;
  if (null == descriptor) {
    // Opened onto the closed descriptor itself; it must survive an exec like any standard one.
    return ::fcntl(null, F_SETFD, 0) == 0;
  }
  bool const moved = ::dup2(null, descriptor) == descriptor;
  ::close(null);
  return moved;
}

}  // namespace

namespace Main {

void RecordLocationOfAppExecutable() {
  if (!RecordedExecutable().empty()) return;
  char buffer[PATH_MAX];
  ssize_t const length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length > 0 && std::size_t(length) < sizeof buffer) RecordedExecutable().assign(buffer, std::size_t(length));
}

FileLocation LocationOfAppExecutable() {
  if (RecordedExecutable().empty()) return FileLocation();
  return FileLocation(UTF8Ref(RecordedExecutable()));
}

FileLocation ProgramResources() {
  RecordLocationOfAppExecutable();
  return LocationOfAppExecutable().Parent().Parent().Child(FileName(UTF8Ref("Resources")));
}

}  // namespace Main

bool ClientUICommandLineAccepted(std::vector<std::string> const& arguments) {
  if (arguments.size() < 3) return false;
  for (std::size_t index = 1; index < arguments.size(); ++index)
    if (arguments[index] == kHarnessArgument) return true;
  std::int32_t pid = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(std::string_view(arguments[1])), pid) != ReadNumeralResult::Read)
    return false;
  std::vector<ProcessRecord> processes;
  if (GetBSDProcessList(processes, ProcessScanDepth::Names) != 0) return false;
  for (ProcessRecord const& process : processes)
    if (process.pid == pid && process.name != "ZLNAgent") return false;
  return true;
}

bool DetachStandardDescriptors() {
  bool detached = PointAtNull(0) && PointAtNull(1);
  if (::fcntl(2, F_GETFD) < 0) detached = PointAtNull(2) && detached;
  return detached;
}
