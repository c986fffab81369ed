#include "Client/Actions/Records/BootMark.h"

#include <time.h>

#include <cstdint>
#include <string_view>

#include "Client/Settings/Facade/OptionsManager.h"
#include "Inspectors/Mac/System/Readers/KernelFacts.h"

namespace MacintoshPlatform {

namespace {

// ctime_r's text without its line break.
constexpr std::size_t kMarkLength = 24;

}  // namespace

std::optional<std::string> BootTimeText() {
  std::optional<std::int64_t> const seconds = ReadBootTime();
  if (!seconds || *seconds == 0) return std::nullopt;
  time_t const bootTime = static_cast<time_t>(*seconds);
  // The zone as the environment names it now: ctime_r alone keeps the one it first read.
  ::tzset();
  // ctime_r writes 26 bytes; a year beyond four digits makes it fail rather than write more.
  char text[64] = {};
  if (::ctime_r(&bootTime, text) == nullptr) return std::nullopt;
  return std::string(std::string_view(text).substr(0, kMarkLength));
}

bool IsAnyRestartPending() {
  std::optional<std::string> const boot = BootTimeText();
  if (!boot) return false;
  // Both texts are ctime_r's ASCII, the same bytes in the local encoding as in UTF-8.
  std::string const mark = OptionsManager::GetBootTime();
  if (mark.empty()) return false;
  return std::string_view(mark).substr(0, kMarkLength) == std::string_view(*boot).substr(0, kMarkLength);
}

void SetGlobalRestartPending() { OptionsManager::SetBootTime(BootTimeText().value_or(std::string())); }

bool GetGlobalRestartPending() { return IsAnyRestartPending(); }

void SetRestartPending(UStringRef<UTF8> const&) {}

void RemovePendingRestartRemnants() {}

}  // namespace MacintoshPlatform
