#pragma once
// Typed access to the settings of one section of a store. Every value is stored as text:
// numbers as plain ASCII decimal (a negative 64-bit value as the decimal of its unsigned
// bits), truth values as 1 or 0, file locations as their path. Every value written here is
// dated now, so a store that checks dates refuses it when the stored setting is dated later.

#include <cstdint>

#include "Core/StringFamily/UString.h"
#include "Files/FileLocation.h"

namespace MacintoshPlatform {

class SubsectionStore {
 public:
  // GetInt64 accepts the unsigned form of a negative value too.
  static constexpr int kAcceptUnsigned = 2;

  SubsectionStore() = default;
  SubsectionStore(SubsectionStore const&) = delete;
  SubsectionStore& operator=(SubsectionStore const&) = delete;
  virtual ~SubsectionStore();

  // `found` is false for a missing or deleted setting, whose text is then empty; a found
  // setting sets a given `marker` to 1.
  virtual CopiedUString<UTF8> GetString(UStringRef<UTF8> const& name, bool& found,
                                        unsigned* marker = nullptr) = 0;
  virtual bool SetString(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) = 0;
  // Keeps the stored date.
  virtual bool SetStringValueOnly(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) = 0;
  // Digits only, within the type's range; anything else is not found.
  virtual std::uint32_t GetUInt32(UStringRef<UTF8> const& name, bool& found);
  virtual bool SetUInt32(UStringRef<UTF8> const& name, std::uint32_t value);
  virtual std::uint64_t GetUInt64(UStringRef<UTF8> const& name, bool& found, int flags = 0);
  virtual bool SetUInt64(UStringRef<UTF8> const& name, std::uint64_t value);
  virtual std::int64_t GetInt64(UStringRef<UTF8> const& name, bool& found, int flags = 0);
  virtual bool SetInt64(UStringRef<UTF8> const& name, std::int64_t value);
  // Found only for a stored 0 or 1.
  virtual bool GetBool(UStringRef<UTF8> const& name, bool& found);
  virtual bool SetBool(UStringRef<UTF8> const& name, bool value);
  // The empty location when not found.
  virtual FileLocation GetFileLocation(UStringRef<UTF8> const& name, bool& found);
  virtual bool SetFileLocation(UStringRef<UTF8> const& name, FileLocation const& location);
  virtual bool Flush(UStringRef<UTF8> const& name) = 0;
  virtual bool Flush() = 0;
  // The store's changes made between these are written together (SettingStore::HoldWrites).
  virtual void HoldWrites() {}
  virtual bool ReleaseWrites() { return true; }
  virtual bool ResetDates() = 0;

  CopiedUString<UTF8> GetStringWithDefault(UStringRef<UTF8> const& name, UStringRef<UTF8> const& fallback);
  std::uint32_t GetUInt32WithDefault(UStringRef<UTF8> const& name, std::uint32_t fallback);
  std::uint64_t GetUInt64WithDefault(UStringRef<UTF8> const& name, std::uint64_t fallback, int flags = 0);
  std::int64_t GetInt64WithDefault(UStringRef<UTF8> const& name, std::int64_t fallback, int flags = 0);
  bool GetBoolWithDefault(UStringRef<UTF8> const& name, bool fallback);
  // A value outside [min, max] gives the default; it is neither clamped nor written back.
  std::uint32_t GetUInt32WithMinMaxDefault(UStringRef<UTF8> const& name, std::uint32_t min, std::uint32_t max,
                                           std::uint32_t fallback);
  std::uint64_t GetUInt64WithMinMaxDefault(UStringRef<UTF8> const& name, std::uint64_t min, std::uint64_t max,
                                           std::uint64_t fallback, int flags = 0);
  std::int64_t GetInt64WithMinMaxDefault(UStringRef<UTF8> const& name, std::int64_t min, std::int64_t max,
                                         std::int64_t fallback, int flags = 0);
  // When nothing is stored and the default is a location, `storeDefault` stores it first.
  FileLocation GetFileLocationWithDefault(UStringRef<UTF8> const& name, FileLocation const& fallback,
                                          bool storeDefault);
};

}  // namespace MacintoshPlatform
