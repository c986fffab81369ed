// The uuid conversions that the readers of the machine's platform and firmware identifiers call
// directly: the byte-form reading and writing that the language's phrases do not reach.

#include <gtest/gtest.h>

#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Identifiers/UUIDInspectors.h"

namespace uuid_inspectors_test {

namespace {

std::string Text(inspector_string const& value) {
  return std::string(reinterpret_cast<char const*>(value.BeginByte()), value.SizeInBytes());
}

constexpr char kText[] = "00112233-4455-6677-8899-aabbccddeeff";
constexpr char kByteForm[] = "33221100-5544-7766-8899-aabbccddeeff";

TEST(UUIDInspectorsTest, ConvertsBetweenTextOrderAndByteForm) {
  uuid const value = StringAsUuid(ConstData(std::string_view(kText)), true);
  EXPECT_EQ(Text(UuidAsString(value)), kText);
  EXPECT_EQ(Text(UuidAsString(value, false)), kByteForm);
  EXPECT_EQ(Text(uuidToString(value, " "_cd, true)), "00112233 4455 6677 8899 aabbccddeeff");
  EXPECT_EQ(Text(UuidAsHexadecimal(value)), "33221100554477668899aabbccddeeff");
  // Text read as the byte form is the same identifier written the other way.
  EXPECT_EQ(StringAsUuid(ConstData(std::string_view(kByteForm)), false), value);
  binary_string const bytes = UuidAsBinaryString(value);
  ASSERT_EQ(bytes.View().size(), 16u);
  EXPECT_EQ(bytes.View().begin()[0], 0x33);
  EXPECT_EQ(bytes.View().begin()[3], 0x00);
  EXPECT_EQ(BinaryStringAsUuid(bytes), value);
  EXPECT_THROW(BinaryStringAsUuid(ConstData("0123456789abcde"_cd)), InvalidUUID);
}

TEST(UUIDInspectorsTest, OrdersByTheByteForm) {
  auto const read = [](char const* text) { return StringAsUuid(ConstData(std::string_view(text)), true); };
  // Each pair orders one way in text order and the other way in byte form, but in the last
  // groups, which are not swapped.
  struct Case {
    char const* less;
    char const* greater;
  };
  for (Case const& c :
       {Case{"01000000-0000-0000-0000-000000000000", "00000001-0000-0000-0000-000000000000"},
        Case{"00000000-0100-0000-0000-000000000000", "00000000-0001-0000-0000-000000000000"},
        Case{"00000000-0000-0100-0000-000000000000", "00000000-0000-0001-0000-000000000000"},
        Case{"00000000-0000-0000-0001-000000000000", "00000000-0000-0000-0100-000000000000"},
        Case{"ffffffff-ffff-ffff-ffff-fffffffffffe", "ffffffff-ffff-ffff-ffff-ffffffffffff"}}) {
    SCOPED_TRACE(c.less);
    uuid const less = read(c.less), greater = read(c.greater);
    EXPECT_EQ(uuid::compare(less, greater), -1);
    EXPECT_EQ(uuid::compare(greater, less), 1);
    EXPECT_EQ(uuid::compare(less, less), 0);
  }
}

}  // namespace

}  // namespace uuid_inspectors_test
