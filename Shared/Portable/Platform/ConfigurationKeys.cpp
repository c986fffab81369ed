#include "Platform/ConfigurationKeys.h"

#include "Core/Ascii/AsciiNumerals.h"
#include "Platform/Settings/SettingStore.h"
#include "Strings/StringOperations.h"

namespace MacintoshPlatform {

namespace {

using Address = std::pair<CopiedUString<UTF8>, CopiedUString<UTF8>>;

Address GetKey(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
               UStringRef<UTF8> const& third) {
  CopiedUString<UTF8> key;
  switch (type) {
    case kConfigurationUser:
    case kConfigurationMachine:
      key += first;
      key += UTF8Ref("\\");
      key += second;
      return {CopiedUString<UTF8>(UTF8Ref("UserOrMachine")), key};
    case kConfigurationClientInternal:
      key += UTF8Ref("_");
      [[fallthrough]];
    case kConfigurationClient:
      key += UTF8Ref("_");
      key += first;
      key += UTF8Ref("_");
      key += second;
      key += UTF8Ref("_");
      key += third;
      return {CopiedUString<UTF8>(UTF8Ref("Client")), key};
  }
  return {};
}

// The text of the first stored setting of the address, or false when there is none.
bool ReadText(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
              UStringRef<UTF8> const& third, CopiedUString<UTF8>& text) {
  auto const [section, key] = GetKey(type, first, second, third);
  SettingIterator settings = ZLNSettingReader().IteratorForSingleItem(section, key);
  if (settings.Done()) return false;
  text = settings->value;
  return true;
}

template <typename T, T (*Parse)(ConstData)>
void ReadNumber(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                UStringRef<UTF8> const& third, T& value) {
  CopiedUString<UTF8> text;
  ReadText(type, first, second, third, text);
  UStringRef<UTF8> const digits = TrimAsciiWhitespace(text.Ref());
  if (digits.empty()) return;
  for (unsigned char c : digits) {
    // Signs, inner blanks and anything else leave the value as it was.
    if (c < '0' || c > '9') return;
  }
  try {
    value = Parse(ConstData(digits));
  } catch (NumeralTooLarge const&) {
    // Too large for the width: the value stays.
  }
}

}  // namespace

Address ConfigurationKey(ConfigurationType type, UStringRef<UTF8> const& first,
                         UStringRef<UTF8> const& second, UStringRef<UTF8> const& third) {
  return GetKey(type, first, second, third);
}

void ReadString(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                UStringRef<UTF8> const& third, CopiedUString<UTF8>& value) {
  ReadText(type, first, second, third, value);
}

void ReadInteger(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                 UStringRef<UTF8> const& third, std::uint32_t& value) {
  ReadNumber<std::uint32_t, ReadAsciiDecimalNumeral>(type, first, second, third, value);
}

void ReadInteger64(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                   UStringRef<UTF8> const& third, std::uint64_t& value) {
  ReadNumber<std::uint64_t, ReadAsciiDecimalNumeral64>(type, first, second, third, value);
}

void ReadFileLocation(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                      UStringRef<UTF8> const& third, FileLocation& value) {
  CopiedUString<UTF8> text;
  if (!ReadText(type, first, second, third, text)) return;
  try {
    value = FileLocation(text.Ref());
  } catch (DebuggableException const&) {
    // A stored text that makes no location leaves the location as it was.
  }
}

bool WriteString(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                 UStringRef<UTF8> const& third, UStringRef<UTF8> const& value) {
  auto const [section, key] = GetKey(type, first, second, third);
  SettingStore& store = ZLNSettingStore();
  try {
    return store.Set(section, key, value, Instant::Never(), nullptr);
  } catch (std::exception const&) {
    return false;
  }
}

bool WriteInteger(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                  UStringRef<UTF8> const& third, std::uint32_t value) {
  auto const numeral = MakeAsciiDecimalNumeral(value);
  ConstData const digits = numeral;
  return WriteString(type, first, second, third, UStringRef<UTF8>(digits.begin(), digits.end()));
}

bool WriteInteger64(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                    UStringRef<UTF8> const& third, std::uint64_t value) {
  auto const numeral = MakeAsciiDecimalNumeral64(value);
  ConstData const digits = numeral;
  return WriteString(type, first, second, third, UStringRef<UTF8>(digits.begin(), digits.end()));
}

bool WriteFileLocation(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                       UStringRef<UTF8> const& third, FileLocation const& value) {
  return WriteString(type, first, second, third, value.Path());
}

}  // namespace MacintoshPlatform

namespace zln_detail {

namespace {

void ReadNumber(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                UStringRef<UTF8> const& third, std::uint32_t& value) {
  MacintoshPlatform::ReadInteger(type, first, second, third, value);
}

void ReadNumber(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                UStringRef<UTF8> const& third, std::uint64_t& value) {
  MacintoshPlatform::ReadInteger64(type, first, second, third, value);
}

bool WriteNumber(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                 UStringRef<UTF8> const& third, std::uint32_t value) {
  return MacintoshPlatform::WriteInteger(type, first, second, third, value);
}

bool WriteNumber(ConfigurationType type, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second,
                 UStringRef<UTF8> const& third, std::uint64_t value) {
  return MacintoshPlatform::WriteInteger64(type, first, second, third, value);
}

}  // namespace

template <typename T>
ConfigurationNumberHolder<T>::ConfigurationNumberHolder(ConfigurationType type, UStringRef<UTF8> const& first,
                                                        UStringRef<UTF8> const& second,
                                                        UStringRef<UTF8> const& third, T defaultValue)
    : ConfigurationAddress(type, first, second, third), m_value(defaultValue) {
  Load();
}

template <typename T>
ConfigurationNumberHolder<T>::~ConfigurationNumberHolder() = default;

template <typename T>
void ConfigurationNumberHolder<T>::Load() {
  ReadNumber(m_type, m_first, m_second, m_third, m_value);
}

template <typename T>
void ConfigurationNumberHolder<T>::Set(T value) {
  if (!WriteNumber(m_type, m_first, m_second, m_third, value)) throw ConfigurationNumberWriteError();
  m_value = value;
}

template class ConfigurationNumberHolder<std::uint32_t>;
template class ConfigurationNumberHolder<std::uint64_t>;

}  // namespace zln_detail

ConfigurationString::ConfigurationString(ConfigurationType type, UStringRef<UTF8> const& first,
                                         UStringRef<UTF8> const& second, UStringRef<UTF8> const& third,
                                         UStringRef<UTF8> const& defaultValue)
    : ConfigurationAddress(type, first, second, third), m_value(defaultValue) {
  Load();
}

ConfigurationString::~ConfigurationString() = default;

void ConfigurationString::Load() {
  MacintoshPlatform::ReadString(m_type, m_first, m_second, m_third, m_value);
}

void ConfigurationString::Set(UStringRef<UTF8> const& value) {
  if (!MacintoshPlatform::WriteString(m_type, m_first, m_second, m_third, value)) {
    throw ConfigurationStringWriteError();
  }
  m_value = value;
}

ConfigurationFileLocation::ConfigurationFileLocation(ConfigurationType type, UStringRef<UTF8> const& first,
                                                     UStringRef<UTF8> const& second,
                                                     UStringRef<UTF8> const& third,
                                                     FileLocation const& defaultValue)
    : ConfigurationAddress(type, first, second, third), m_value(defaultValue) {
  Load();
}

void ConfigurationFileLocation::Load() {
  MacintoshPlatform::ReadFileLocation(m_type, m_first, m_second, m_third, m_value);
}

void ConfigurationFileLocation::Set(FileLocation const& value) {
  if (!MacintoshPlatform::WriteFileLocation(m_type, m_first, m_second, m_third, value)) {
    throw ConfigurationFileLocationWriteError();
  }
  m_value = value;
}
