#include "Client/Settings/Sections/SubsectionStore.h"

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Exceptions/Exceptions.h"

namespace MacintoshPlatform {
namespace {

template <typename T>
T ReadNumber(SubsectionStore& store, UStringRef<UTF8> const& name, bool& found) {
  CopiedUString<UTF8> const text = store.GetString(name, found);
  T value = 0;
  if (found) found = TryReadAsciiDecimalNumeral(ConstData(text.Ref()), value) == ReadNumeralResult::Read;
  return found ? value : 0;
}

template <std::size_t N>
UStringRef<UTF8> Text(ConstDataOfCapacity<N> const& digits) {
  ConstData const bytes = digits;
  return UStringRef<UTF8>(bytes.begin(), bytes.end());
}

}  // namespace

SubsectionStore::~SubsectionStore() = default;

std::uint32_t SubsectionStore::GetUInt32(UStringRef<UTF8> const& name, bool& found) {
  return ReadNumber<std::uint32_t>(*this, name, found);
}

bool SubsectionStore::SetUInt32(UStringRef<UTF8> const& name, std::uint32_t value) {
  return SetString(name, Text(MakeAsciiDecimalNumeral(value)));
}

std::uint64_t SubsectionStore::GetUInt64(UStringRef<UTF8> const& name, bool& found, int) {
  return ReadNumber<unsigned long long>(*this, name, found);
}

bool SubsectionStore::SetUInt64(UStringRef<UTF8> const& name, std::uint64_t value) {
  return SetString(name, Text(MakeAsciiDecimalNumeral64(value)));
}

std::int64_t SubsectionStore::GetInt64(UStringRef<UTF8> const& name, bool& found, int flags) {
  CopiedUString<UTF8> const text = GetString(name, found);
  if (!found) return 0;
  long long value = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(text.Ref()), value) == ReadNumeralResult::Read) return value;
  unsigned long long bits = 0;
  found = (flags & kAcceptUnsigned) != 0 &&
          TryReadAsciiDecimalNumeral(ConstData(text.Ref()), bits) == ReadNumeralResult::Read;
  return found ? static_cast<std::int64_t>(bits) : 0;
}

bool SubsectionStore::SetInt64(UStringRef<UTF8> const& name, std::int64_t value) {
  return SetUInt64(name, static_cast<std::uint64_t>(value));
}

bool SubsectionStore::GetBool(UStringRef<UTF8> const& name, bool& found) {
  std::uint32_t const value = GetUInt32(name, found);
  found = found && value <= 1;
  return found && value == 1;
}

bool SubsectionStore::SetBool(UStringRef<UTF8> const& name, bool value) {
  return SetUInt32(name, value ? 1 : 0);
}

FileLocation SubsectionStore::GetFileLocation(UStringRef<UTF8> const& name, bool& found) {
  CopiedUString<UTF8> const text = GetString(name, found);
  if (!found) return FileLocation();
  try {
    return FileLocation(text.Ref());
  } catch (DebuggableException const&) {
    // A stored text that makes no location counts as none.
    found = false;
    return FileLocation();
  }
}

bool SubsectionStore::SetFileLocation(UStringRef<UTF8> const& name, FileLocation const& location) {
  return SetString(name, location.Path());
}

CopiedUString<UTF8> SubsectionStore::GetStringWithDefault(UStringRef<UTF8> const& name,
                                                          UStringRef<UTF8> const& fallback) {
  bool found = false;
  CopiedUString<UTF8> value = GetString(name, found);
  return found ? value : CopiedUString<UTF8>(fallback);
}

std::uint32_t SubsectionStore::GetUInt32WithDefault(UStringRef<UTF8> const& name, std::uint32_t fallback) {
  bool found = false;
  std::uint32_t const value = GetUInt32(name, found);
  return found ? value : fallback;
}

std::uint64_t SubsectionStore::GetUInt64WithDefault(UStringRef<UTF8> const& name, std::uint64_t fallback,
                                                    int flags) {
  bool found = false;
  std::uint64_t const value = GetUInt64(name, found, flags);
  return found ? value : fallback;
}

std::int64_t SubsectionStore::GetInt64WithDefault(UStringRef<UTF8> const& name, std::int64_t fallback,
                                                  int flags) {
  bool found = false;
  std::int64_t const value = GetInt64(name, found, flags);
  return found ? value : fallback;
}

bool SubsectionStore::GetBoolWithDefault(UStringRef<UTF8> const& name, bool fallback) {
  bool found = false;
  bool const value = GetBool(name, found);
  return found ? value : fallback;
}

std::uint32_t SubsectionStore::GetUInt32WithMinMaxDefault(UStringRef<UTF8> const& name, std::uint32_t min,
                                                          std::uint32_t max, std::uint32_t fallback) {
  bool found = false;
  std::uint32_t const value = GetUInt32(name, found);
  return found && min <= value && value <= max ? value : fallback;
}

std::uint64_t SubsectionStore::GetUInt64WithMinMaxDefault(UStringRef<UTF8> const& name, std::uint64_t min,
                                                          std::uint64_t max, std::uint64_t fallback,
                                                          int flags) {
  bool found = false;
  std::uint64_t const value = GetUInt64(name, found, flags);
  return found && min <= value && value <= max ? value : fallback;
}

std::int64_t SubsectionStore::GetInt64WithMinMaxDefault(UStringRef<UTF8> const& name, std::int64_t min,
                                                        std::int64_t max, std::int64_t fallback, int flags) {
  bool found = false;
  std::int64_t const value = GetInt64(name, found, flags);
  return found && min <= value && value <= max ? value : fallback;
}

FileLocation SubsectionStore::GetFileLocationWithDefault(UStringRef<UTF8> const& name,
                                                         FileLocation const& fallback, bool storeDefault) {
  bool found = false;
  FileLocation value = GetFileLocation(name, found);
  if (found) return value;
  if (!fallback.empty() && storeDefault) SetFileLocation(name, fallback);
  return fallback;
}

}  // namespace MacintoshPlatform
