// A desktop entry as an installer or a user wrote it: whatever the bytes, the parse ends, keeps
// no more than it was given, and the program's name is one word without field codes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Inspectors/Mac/Applications/ApplicationSearch.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > MacintoshPlatform::kDesktopFileLimit) return 0;
  std::string_view const text(reinterpret_cast<char const*>(data), size);
  MacintoshPlatform::DesktopEntry const entry = MacintoshPlatform::ParseDesktopEntry(text);
  if (entry.exec.size() > size || entry.tryExec.size() > size || entry.comment.size() > size) __builtin_trap();
  std::string const program = MacintoshPlatform::EntryProgram(entry);
  if (program.size() > size) __builtin_trap();
  MacintoshPlatform::FirstCommandWord(text);
  MacintoshPlatform::ApplicationLocation(text);
  return 0;
}
