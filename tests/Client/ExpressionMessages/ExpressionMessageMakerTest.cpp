#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "Client/ExpressionMessages/ExpressionMessageMaker.h"
#include "Inspectors/Portable/ByteStringInspectors.h"
#include "Inspectors/Portable/EngineErrors.h"
#include "Inspectors/Portable/HexadecimalInspectors.h"
#include "Inspectors/Portable/StringInspectors.h"
#include "Strings/ByteStrings.h"

namespace {

// The message for an exception that evaluation threw, made over storage of the given size.
std::string EvaluationMessage(std::function<void()> const& fail, std::size_t room = 256) {
  std::string storage(room, '#');
  ExpressionMessageMaker maker{Data(storage)};
  try {
    fail();
    ADD_FAILURE() << "nothing was thrown";
  } catch (...) {
    maker.HandleEvaluationException();
  }
  return std::string(maker.Message().AsStringView());
}

template <typename E>
std::function<void()> Throwing(E const& error) {
  return [error] { throw error; };
}

TEST(ExpressionMessageMakerTest, ByteStringAndHexadecimalErrorsHaveTheirOwnTexts) {
  struct Case {
    std::function<void()> fail;
    std::string_view text;
  };
  Case const cases[] = {
      {Throwing(UnrepresentableBinaryString()), "Unrepresentable binary data in binary_string."},
      {Throwing(UnrepresentableBinaryStringU8()), "Unrepresentable binary data in binary_string. Not UTF-8."},
      {Throwing(UnrepresentableBinaryStringU16()),
       "Unrepresentable binary data in binary_string. Not UTF-16."},
      {Throwing(UnrepresentableBinaryStringEncoding()),
       "Unrepresentable binary data in binary_string. Encoding not valid."},
      {Throwing(NotValidHEX()), "Input is not valid hexadecimal."},
      // The byte-string decoding of odd or non-hexadecimal text.
      {[] { AsHexadecimalBinaryString(inspector_string(UTF8Ref("abc"))); },
       "Input is not valid hexadecimal."},
      {[] { AsHexadecimalBinaryString(inspector_string(UTF8Ref("0g"))); }, "Input is not valid hexadecimal."},
      // Converter texts lose their zero bytes at the end.
      {Throwing(NotValidHEXConversionError(UTF8Ref(std::string_view("U_INVALID_CHAR_FOUND\0\0", 22)))),
       "Input is not valid hexadecimal. Error is: U_INVALID_CHAR_FOUND"},
      // Not routed to its own text while evaluating: the generic text with the error's own.
      {Throwing(BinaryManipulationNotSupported()),
       "The expression could not be evaluated: Operation not supported for Binary data."},
      {Throwing(NoSuchObject()), "The expression could not be evaluated: 12NoSuchObject"},
      {[] { throw 7; }, "The expression could not be evaluated for an unknown reason."},
  };
  for (Case const& c : cases) EXPECT_EQ(EvaluationMessage(c.fail), c.text);
}

TEST(ExpressionMessageMakerTest, TextIsCutAtTheEndOfTheStorage) {
  EXPECT_EQ(EvaluationMessage(Throwing(NotValidHEX()), 5), "Input");
  EXPECT_EQ(EvaluationMessage(Throwing(NotValidHEX()), 0), "");
  EXPECT_EQ(EvaluationMessage(Throwing(NotValidHEXConversionError(UTF8Ref("detail"))), 34),
            "Input is not valid hexadecimal. Er");
}

TEST(ExpressionMessageMakerTest, EachFailureStartsAgainAtTheStart) {
  std::string storage(256, '#');
  ExpressionMessageMaker maker{Data(storage)};
  for (int round = 0; round < 2; ++round) {
    try {
      throw UnrepresentableBinaryStringU8();
    } catch (...) {
      maker.HandleEvaluationException();
    }
  }
  try {
    throw NotValidHEX();
  } catch (...) {
    maker.HandleEvaluationException();
  }
  EXPECT_EQ(maker.Message().AsStringView(), "Input is not valid hexadecimal.");
  maker.Reset();
  EXPECT_TRUE(maker.Message().empty());
}

// A replaced text is used, and one that throws lets nothing out of the entry point.
class ReplacingMaker : public ExpressionMessageMaker {
 public:
  using ExpressionMessageMaker::ExpressionMessageMaker;
  using ExpressionMessageMaker::Handle;
  void Handle(UnrepresentableBinaryStringU8 const&) override { Append("bytes are no text"_cd); }
  void Handle(NotValidHEX const&) override {
    Append("partial"_cd);
    throw 1;
  }
};

TEST(ExpressionMessageMakerTest, ASubclassReplacesSingleTexts) {
  std::string storage(256, '#');
  ReplacingMaker maker{Data(storage)};
  try {
    throw UnrepresentableBinaryStringU8();
  } catch (...) {
    maker.HandleEvaluationException();
  }
  EXPECT_EQ(maker.Message().AsStringView(), "bytes are no text");
  try {
    throw UnrepresentableBinaryStringU16();
  } catch (...) {
    maker.HandleEvaluationException();
  }
  EXPECT_EQ(maker.Message().AsStringView(), "Unrepresentable binary data in binary_string. Not UTF-16.");
  try {
    throw NotValidHEX();
  } catch (...) {
    EXPECT_NO_THROW(maker.HandleEvaluationException());
  }
  EXPECT_EQ(maker.Message().AsStringView(), "partial");
}

}  // namespace
