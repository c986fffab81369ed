// The YAML values of the relevance language: the first line of the input is a path, the rest a
// document. Whatever the bytes, every phrase ends with a value, no value or one of the expected
// errors (a cyclic or deeply nested document included), and a document equals itself unless its
// walk was refused.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Exceptions/Exceptions.h"
#include "Formats/YAML/YAMLWrapper.h"
#include "Inspectors/Portable/Documents/YAMLInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"

namespace {

template <typename F>
void Try(F&& phrase) {
  try {
    phrase();
  } catch (DebuggableException const&) {
    // NoSuchObject, the YAML errors, the numeral errors of a path and yaml-cpp's own errors.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  auto const* end = data + size;
  auto const* newline = static_cast<std::uint8_t const*>(std::memchr(data, '\n', size));
  auto const* document = newline ? newline + 1 : data;
  inspector_string const path(UStringRef<UTF8>(data, newline ? newline : data));
  YamlValue value;
  try {
    value = YamlValueFromString(inspector_string(UStringRef<UTF8>(document, end)));
  } catch (DebuggableException const&) {
    return 0;
  }
  Try([&] { TypeOfYamlValue(value); });
  Try([&] { AsString(value); });
  Try([&] { YamlArrayValue(0, value); });
  Try([&] { YamlToInteger(value); });
  Try([&] { YamlToFloat(value); });
  Try([&] { YamlToBoolean(value); });
  Try([&] { AsString(YamlFromPath(path, Of{}, value)); });
  try {
    if (!(value == value)) std::abort();
  } catch (InvalidYAML const&) {
  } catch (YAMLLibraryError const&) {
  }
  return 0;
}
