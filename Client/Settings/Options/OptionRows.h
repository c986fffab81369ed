#pragma once
// The rows of the option table: each setting's id, its full name in the "Client" section, its
// bounds or allowed values, its default and the value cached since its last read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Files/FileLocation.h"

namespace MacintoshPlatform {

// Compared ignoring case; an empty list admits nothing.
using AllowedValues = std::vector<std::string_view>;

struct NumericOption {
  std::uint32_t id;
  char const* name;
  std::uint32_t value;
  std::uint32_t minimum;
  std::uint32_t maximum;
  std::uint32_t fallback;
  bool loaded;
};

struct BooleanOption {
  std::uint32_t id;
  char const* name;
  bool value;
  bool fallback;
  bool loaded;
};

struct StringOption {
  std::uint32_t id;
  char const* name;
  std::string value;
  AllowedValues const* allowed;  // null: any value
  char const* fallback;
  bool found;
  bool loaded;
  // Not empty exactly for the settings kept obfuscated at rest.
  char const* obfuscationKeyName;
};

struct FileLocationOption {
  std::uint32_t id;
  char const* name;
  FileLocation value;
  FileLocation fallback;
  bool found;
  bool loaded;
};

// The process-wide tables, in the order of their ids.
std::span<NumericOption> NumericOptions();
std::span<BooleanOption> BooleanOptions();
std::span<StringOption> StringOptions();
std::span<FileLocationOption> FileLocationOptions();

}  // namespace MacintoshPlatform
