// The child locations the storage context builds site folders with: names come from site names
// in any normalisation and must land on the one folder the agent made.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Files/FileLocation.h"
#include "Inspectors/Portable/Network/InspectorFileLocation.h"

namespace inspector_file_location_test {

namespace {

UStringRef<UTF8> Text(std::string_view text) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  return UStringRef<UTF8>(bytes, bytes + text.size());
}

std::string Path(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

TEST(InspectorFileLocationTest, TheChildNameIsComposed) {
  FileLocation const folder(Text("/var/sites"));
  // "e" and a combining acute accent, and the composed "é".
  FileLocation const decomposed = InspectorFileLocation(folder, Text("caf" "e\xCC\x81"));
  FileLocation const composed = InspectorFileLocation(folder, Text("caf\xC3\xA9"));
  EXPECT_EQ(Path(decomposed), "/var/sites/caf\xC3\xA9");
  EXPECT_EQ(Path(composed), Path(decomposed));
  EXPECT_EQ(Path(InspectorFileLocation(folder, Text("Site A"))), "/var/sites/Site A");
}

}  // namespace

}  // namespace inspector_file_location_test
