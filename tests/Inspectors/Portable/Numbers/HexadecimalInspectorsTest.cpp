#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Core/Stacks.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/LargeIntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/UnsignedIntegerInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "Inspectors/Portable/Numbers/HexadecimalInspectors.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"

namespace hexadecimal_inspectors_test {

using namespace inspector_call_test;
using namespace std::string_literals;

namespace {

constexpr std::int64_t kGreatest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
std::string const kSixteenF(16, 'f');

// The hexadecimal file registered itself into the process-wide context at start-up.
GuardType& Type(char const* name) {
  GuardType* const type = GetEngineContext().GetTypeRegistry().MutableLookup(name);
  if (!type) throw std::runtime_error(std::string("no type ") + name);
  return *type;
}

PropertyAccessor const& Find(char const* phrase) {
  return Type("").Property(ConstData(std::string_view(phrase)), Type("string")).definition->accessor;
}

inspector_string String(std::string_view text) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(bytes, bytes + text.size()));
}

std::string Text(inspector_string const& value) { return std::string(value.Bytes().AsStringView()); }

std::optional<std::string> Text(std::optional<inspector_string> const& value) {
  if (!value) return std::nullopt;
  return Text(*value);
}

// The value a reading phrase gives for the text, through its registered accessor.
template <typename R>
std::optional<R> Read(char const* phrase, std::string_view text) {
  BoundProperty property(Find(phrase));
  inspector_string const index = String(text);
  return property.Get<R>(&index, &index);
}

template <typename A>
std::optional<std::string> AsHexadecimal(char const* typeName, A const& value) {
  return Text(Apply<inspector_string>(Type(typeName).Cast("hexadecimal"_cd), &value));
}

TEST(HexadecimalInspectorsTest, ThePhrasesResolve) {
  struct Case {
    char const* phrase;
    char const* result;
  };
  Case const properties[] = {{"hexadecimal integer", "integer"},
                             {"hexadecimal uintegers", "uinteger"},
                             {"hexadecimal large integer", "large integer"},
                             {"hexadecimal strings", "string"}};
  for (Case const& c : properties) EXPECT_EQ(Find(c.phrase).resultType, &Type(c.result)) << c.phrase;
  for (char const* operand : {"integer", "uinteger", "large integer", "string", "binary_string"}) {
    EXPECT_EQ(Type(operand).Cast("hexadecimal"_cd).resultType, &Type("string")) << operand;
  }
}

TEST(HexadecimalInspectorsTest, HexadecimalIntegerStaysWithinTheIntegers) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  };
  Case const cases[] = {
      {"ff", 255},
      {"FF", 255},
      {"0", 0},
      {"7fffffffffffffff", kGreatest},
      {std::string(40, '0') + "7fffffffffffffff", kGreatest},
      {kSixteenF, std::nullopt},
      {"8000000000000000", std::nullopt},
      {"0xff", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"f f", std::nullopt},
      {" ff", std::nullopt},
      {"", std::nullopt},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<integer> const value = Read<integer>("hexadecimal integer", c.text);
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(value->Value(), *c.value);
    }
  }
}

TEST(HexadecimalInspectorsTest, HexadecimalUIntegerTakesAll64Bits) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  Case const cases[] = {
      {kSixteenF, std::numeric_limits<std::uint64_t>::max()},
      {"1" + std::string(16, '0'), std::nullopt},
      {std::string(21, '0') + "1", 1},
      {"DeadBeef", 0xdeadbeefULL},
      {"g", std::nullopt},
      {"", std::nullopt},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<uinteger> const value = Read<uinteger>("hexadecimal uinteger", c.text);
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(value->Value(), *c.value);
    }
  }
}

TEST(HexadecimalInspectorsTest, HexadecimalLargeIntegerNeverGivesANegativeNumber) {
  std::string const greatest = "7" + std::string(31, 'f');
  struct Case {
    std::string text;
    std::optional<std::string> value;  // as the hexadecimal text of an int128
  };
  Case const cases[] = {
      {greatest, greatest},
      {"0000" + greatest, greatest},
      {"8" + std::string(31, '0'), std::nullopt},
      {std::string(32, 'f'), std::nullopt},
      {"1" + std::string(32, '0'), std::nullopt},
      {kSixteenF, kSixteenF},
      {"0", "0"},
      {"-1", std::nullopt},
      {"", std::nullopt},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<large_integer> const value = Read<large_integer>("hexadecimal large integer", c.text);
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(value->Value(), int128(*c.value));
    }
  }
}

TEST(HexadecimalInspectorsTest, HexadecimalStringReadsBytesInTheLocalCharacterSet) {
  // The bytes are collected in the evaluation's memory.
  StackAllocator<256> arena;
  InspectorAllocatorProvider const provider(arena);
  struct Case {
    std::string text;
    std::optional<std::string> value;
  };
  Case const cases[] = {
      {"414243", "ABC"},
      {"4a4B", "JK"},
      {"", ""},
      {"41424", std::nullopt},
      {"4G", std::nullopt},
      {"41 42", std::nullopt},
      // Longer than the arena's first piece.
      {std::string(1000, '4'), std::string(500, 'D')},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(Read<inspector_string>("hexadecimal string", c.text)), c.value);
  }
}

TEST(HexadecimalInspectorsTest, NumbersAreWrittenWithoutLeadingZeros) {
  struct IntegerCase {
    std::int64_t value;
    std::string hex;
  };
  IntegerCase const integers[] = {
      {255, "ff"},
      {0, "0"},
      {-1, kSixteenF},
      {kLeast, "8" + std::string(15, '0')},
      {kGreatest, "7fffffffffffffff"},
  };
  for (IntegerCase const& c : integers)
    EXPECT_EQ(AsHexadecimal("integer", integer(c.value)), c.hex) << c.value;

  EXPECT_EQ(AsHexadecimal("uinteger", greatest_uinteger_of()), kSixteenF);
  EXPECT_EQ(AsHexadecimal("uinteger", uinteger(0x1000ULL)), "1000");

  // A negative large integer is written as its 128-bit two's-complement pattern.
  struct LargeCase {
    large_integer value;
    std::string hex;
  };
  LargeCase const larges[] = {
      {greatest_large_integer_of(), "7" + std::string(31, 'f')},
      {least_large_integer_of(), "8" + std::string(31, '0')},
      {large_integer_of(int128(-1)), std::string(32, 'f')},
      {large_integer_of(int128(-255)), std::string(30, 'f') + "01"},
      {large_integer_of(int128(255)), "ff"},
      {large_integer_of(int128(0)), "0"},
  };
  for (LargeCase const& c : larges) {
    EXPECT_EQ(AsHexadecimal("large integer", c.value), c.hex) << c.value.Value().ToString();
  }
}

TEST(HexadecimalInspectorsTest, StringsAndByteStringsAreWrittenTwoDigitsPerByte) {
  EXPECT_EQ(AsHexadecimal("string", String("ABC")), "414243");
  EXPECT_EQ(AsHexadecimal("string", String("")), "");
  auto const bytes = [](std::string const& raw) {
    auto const* p = reinterpret_cast<unsigned char const*>(raw.data());
    return binary_string(UStringRef<Binary8Bit>(p, p + raw.size()));
  };
  EXPECT_EQ(AsHexadecimal("binary_string", bytes("\x00\xff"s)), "00ff");
  EXPECT_EQ(AsHexadecimal("binary_string", bytes("\x0a\xb0"s)), "0ab0");
  EXPECT_EQ(AsHexadecimal("binary_string", binary_string()), "");
}

TEST(HexadecimalInspectorsTest, DecodingIntoAByteStringRaisesNotValidHEX) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;
  };
  Case const cases[] = {
      {"00FF", "\x00\xff"s}, {"", ""}, {"abc", std::nullopt}, {"0g", std::nullopt}, {"g0", std::nullopt},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    if (c.bytes) {
      EXPECT_EQ(AsHexadecimalBinaryString(String(c.text)).View().AsStringView(), *c.bytes);
      continue;
    }
    try {
      AsHexadecimalBinaryString(String(c.text));
      ADD_FAILURE() << "no NotValidHEX";
    } catch (NotValidHEX const& error) {
      EXPECT_FALSE(error.HasFurtherText());
      EXPECT_EQ(AsStringView(error.uwhat()), "Input is not valid hexadecimal.");
    }
  }
}

TEST(HexadecimalInspectorsTest, AConversionFailureCarriesTheConvertersText) {
  try {
    throw NotValidHEXConversionError(UTF8Ref("UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_toUChars"));
  } catch (NotValidHEX const& error) {
    EXPECT_TRUE(error.HasFurtherText());
    EXPECT_EQ(AsStringView(error.uwhat()), "UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_toUChars");
  }
}

}  // namespace

}  // namespace hexadecimal_inspectors_test
