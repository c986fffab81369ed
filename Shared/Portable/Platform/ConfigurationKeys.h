#pragma once
// Settings addressed by a configuration type and three text parts, the way a registry addresses
// them on other platforms. Each address maps onto one setting of the agent's settings store
// (Platform/Settings/SettingStore.h):
//
//   type 0, 1  section "UserOrMachine", key  first "\" second      (the third part is unused)
//   type 2     section "Client",        key  "_" first "_" second "_" third
//   type 3     section "Client",        key  "__" first "_" second "_" third
//   other      the empty section and the empty key
//
// Parts are joined as they are: no escaping, no case change.

#include <cstdint>
#include <utility>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Files/FileLocation.h"

// A fixed underlying type: callers may pass any number, and the ones not listed address nothing.
enum ConfigurationType : int {
  kConfigurationUser = 0,
  kConfigurationMachine = 1,
  kConfigurationClient = 2,
  kConfigurationClientInternal = 3,
};

namespace MacintoshPlatform {

// The section and key of an address.
std::pair<CopiedUString<UTF8>, CopiedUString<UTF8>> ConfigurationKey(ConfigurationType type,
                                                                     UStringRef<UTF8> const& first,
                                                                     UStringRef<UTF8> const& second,
                                                                     UStringRef<UTF8> const& third);

// Reads leave the value as it was when the store holds nothing usable for the key: a number
// must be decimal digits only, blanks around them aside, and fit its width.
void ReadString(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                UStringRef<UTF8> const& third, CopiedUString<UTF8>& value);
void ReadInteger(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                 UStringRef<UTF8> const& third, std::uint32_t& value);
void ReadInteger64(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                   UStringRef<UTF8> const& third, std::uint64_t& value);
void ReadFileLocation(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                      UStringRef<UTF8> const& third, FileLocation& value);

// True when the store took the value; a failure of the store gives false.
bool WriteString(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                 UStringRef<UTF8> const& third, UStringRef<UTF8> const& value);
bool WriteInteger(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                  UStringRef<UTF8> const& third, std::uint32_t value);
bool WriteInteger64(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                    UStringRef<UTF8> const& third, std::uint64_t value);
bool WriteFileLocation(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                       UStringRef<UTF8> const& third, FileLocation const& value);

}  // namespace MacintoshPlatform

class ConfigurationNumberWriteError : public DebuggableException {};
class ConfigurationStringWriteError : public DebuggableException {};
class ConfigurationFileLocationWriteError : public DebuggableException {};

namespace zln_detail {

// The address every holder keeps.
class ConfigurationAddress {
 protected:
  ConfigurationAddress(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                       UStringRef<UTF8> const& third)
      : m_type(type), m_first(first), m_second(second), m_third(third) {}

  ConfigurationType m_type;
  CopiedUString<UTF8> m_first;
  CopiedUString<UTF8> m_second;
  CopiedUString<UTF8> m_third;
};

}  // namespace zln_detail

namespace zln_detail {

// The number holders; T is std::uint32_t or std::uint64_t.
template <typename T>
class ConfigurationNumberHolder : protected ConfigurationAddress {
 public:
  ConfigurationNumberHolder(ConfigurationType type, UStringRef<UTF8> const& first,
                            UStringRef<UTF8> const& second, UStringRef<UTF8> const& third, T defaultValue);
  virtual ~ConfigurationNumberHolder();
  void Load();
  // ConfigurationNumberWriteError when the store refuses.
  void Set(T value);
  T Value() const { return m_value; }

 private:
  T m_value;
};

extern template class ConfigurationNumberHolder<std::uint32_t>;
extern template class ConfigurationNumberHolder<std::uint64_t>;

}  // namespace zln_detail

// The holders load their value when made (a stored value replaces the default) and write it
// back with Set, which raises the holder's write error and keeps the old value when the store
// refuses.
class ConfigurationNumber : public zln_detail::ConfigurationNumberHolder<std::uint32_t> {
 public:
  using ConfigurationNumberHolder::ConfigurationNumberHolder;
};

class ConfigurationNumber64 : public zln_detail::ConfigurationNumberHolder<std::uint64_t> {
 public:
  using ConfigurationNumberHolder::ConfigurationNumberHolder;
};

class ConfigurationString : private zln_detail::ConfigurationAddress {
 public:
  ConfigurationString(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                      UStringRef<UTF8> const& third, UStringRef<UTF8> const& defaultValue);
  virtual ~ConfigurationString();
  void Load();
  void Set(UStringRef<UTF8> const& value);
  UStringRef<UTF8> Value() const { return m_value.Ref(); }

 private:
  CopiedUString<UTF8> m_value;
};

class ConfigurationFileLocation : private zln_detail::ConfigurationAddress {
 public:
  ConfigurationFileLocation(ConfigurationType type, UStringRef<UTF8> const& first,
                            UStringRef<UTF8> const& second, UStringRef<UTF8> const& third,
                            FileLocation const& defaultValue);
  void Load();
  void Set(FileLocation const& value);
  FileLocation const& Value() const { return m_value; }

 private:
  FileLocation m_value;
};
