// YAML documents loaded through the wrapper: whatever the bytes, loading ends (nested aliases
// and alias cycles included) with a document or with one of the expected errors, and a loaded
// document can be asked about and written out.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <cstdlib>

#include "Formats/YAML/YAMLWrapper.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  YAMLWrapper wrapper;
  try {
    wrapper.ParseString(UStringRef<UTF8>(data, data + size));
  } catch (InvalidYAML const&) {
    return 0;
  } catch (YAML::Exception const&) {
    return 0;
  }
  if (wrapper.IsNull()) std::abort();  // an empty or null document must have been refused
  if (wrapper.IsMap()) wrapper.IsDefined(UTF8Ref("a"));
  if (wrapper.IsSequence()) wrapper.IsDefined(0ul);
  wrapper.ToString();
  return 0;
}
