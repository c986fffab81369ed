// The uuid conversions that the readers of the machine's platform and firmware identifiers call
// directly: the byte-form reading and writing that the language's phrases do not reach.

#include <gtest/gtest.h>

#include <string>

#include "Inspectors/Portable/Identifiers/UUIDInspectors.h"
#include "Inspectors/Portable/Text/ByteStringInspectors.h"
#include "Inspectors/Portable/Text/StringInspectors.h"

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

}  // namespace

}  // namespace uuid_inspectors_test
