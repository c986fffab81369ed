/*
 * Checks the user-facing texts that an ExpressionMessageMaker writes into storage owned by the
 * caller when parsing, evaluating or coercing an expression fails. A case supplies a callable that
 * throws; a helper runs it, calls the step's entry point from inside the catch block and returns
 * the text as a string. Expected texts are compared in full, so a change of wording in the maker
 * has to be matched here. Other tests shrink the storage to see where a text is cut, reuse one
 * maker for several failures, or replace single texts in a subclass.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Core/Parsing/Parser.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "Inspectors/Portable/Numbers/HexadecimalInspectors.h"
#include "Strings/ByteStrings.h"
#include "Strings/CharacterSet.h"

namespace {

// Chooses the entry point that handles the exception. The same exception can give different texts
// by step: ParsingFailure has its own text while parsing, but only the generic conversion text
// during coercion.
enum class Step { Parsing, Evaluation, Coercion };

// The message for an exception that the step threw, made over storage of the given size.
std::string Message(Step step, std::function<void()> const& fail, std::size_t room = 256) {
  // The fill character makes storage the maker never wrote visible: if the message covered too
  // many bytes, the extra '#' characters would break the comparison. A room of 0 gives an empty
  // buffer.
  std::string storage(room, '#');
  ExpressionMessageMaker maker{Data(storage)};
  try {
    fail();
    // Reached only if the callable returns normally. The failure is recorded without stopping the
    // test, and the function goes on to return the message of a maker that handled nothing.
    ADD_FAILURE() << "nothing was thrown";
  } catch (...) {
    // The entry points take no argument, so they have to be called here, while the exception is
    // still the current one. After the catch block ends there would be nothing left for them to
    // examine.
    switch (step) {
      case Step::Parsing:
        maker.HandleParsingException();
        break;
      case Step::Evaluation:
        maker.HandleEvaluationException();
        break;
      case Step::Coercion:
        maker.HandleCoercionException();
        break;
    }
  }
  // The message is copied into a string of its own because the storage behind the maker is a local
  // that ends with this function.
  return std::string(maker.Message().AsStringView());
}

std::string EvaluationMessage(std::function<void()> const& fail, std::size_t room = 256) {
  return Message(Step::Evaluation, fail, room);
}

// Wraps an error in a callable that can be run repeatedly. The throw uses the static type E, so
// pass the concrete error and not a reference to its base: the handlers choose a text by the type
// thrown.
template <typename E>
std::function<void()> Throwing(E const& error) {
  return [error] { throw error; };
}

TEST(ExpressionMessageMakerTest, ByteStringAndHexadecimalErrorsHaveTheirOwnTexts) {
  struct Case {
    std::function<void()> fail;
    // A view is enough because the expected texts are string literals, which last for the whole
    // program.
    std::string_view text;
  };
  // The converter case gives its length explicitly: U_INVALID_CHAR_FOUND has 20 characters and two
  // zero bytes follow, hence 22. Without the length the view would end at the first zero, and the
  // trimming would not be tested.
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
      {Throwing(NoSuchObject()), "The expression could not be evaluated: NoSuchObject"},
      {[] { throw 7; }, "The expression could not be evaluated for an unknown reason."},
  };
  for (Case const& c : cases) EXPECT_EQ(EvaluationMessage(c.fail), c.text);
}

TEST(ExpressionMessageMakerTest, TextIsCutAtTheEndOfTheStorage) {
  // Text that does not fit is dropped without an ellipsis or other mark, and storage of size 0
  // gives an empty message rather than a failure.
  EXPECT_EQ(EvaluationMessage(Throwing(NotValidHEX()), 5), "Input");
  EXPECT_EQ(EvaluationMessage(Throwing(NotValidHEX()), 0), "");
  // The fixed sentence takes 31 characters, so 34 leaves room for just three of the part that
  // introduces the detail: a space and "Er". The cut may fall inside any piece that is appended.
  EXPECT_EQ(EvaluationMessage(Throwing(NotValidHEXConversionError(UTF8Ref("detail"))), 34),
            "Input is not valid hexadecimal. Er");
}

TEST(ExpressionMessageMakerTest, EachFailureStartsAgainAtTheStart) {
  // Declared before the maker, which writes into it, so that it is destroyed after it.
  std::string storage(256, '#');
  ExpressionMessageMaker maker{Data(storage)};
  // The second round would show the text twice if the entry point appended to what the first had
  // left.
  for (int round = 0; round < 2; ++round) {
    try {
      throw UnrepresentableBinaryStringU8();
    } catch (...) {
      maker.HandleEvaluationException();
    }
  }
  try {
    // This text has 31 characters and the previous one 56, so a leftover tail of the longer text
    // would show in the comparison.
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
  // Declaring Handle here hides the base overloads of that name; the using declaration above keeps
  // them callable on this class. Which overload runs depends on the error's type, so replacing one
  // leaves the others alone.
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
    // This type has no override in the subclass, so the base text must appear, and must replace
    // the text of the failure before it.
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
  // What was appended before the handler threw stays in the message; it is neither cleared nor
  // replaced by a generic text.
  EXPECT_EQ(maker.Message().AsStringView(), "partial");
}

// Looks the type up by name in the engine's registry. When called within a case's callable, an
// unknown name throws from there, and the case fails because the generic text comes out instead of
// the expected one.
GuardType const& Type(std::string_view name) {
  GuardType const* type = GetEngineContext().GetTypeRegistry().MutableLookup(ConstData(name));
  if (!type) throw std::runtime_error("no such type");
  return *type;
}

// Supplies its own words through the virtual Message. The maker is expected to show them as they
// are, with no prefix, although it cannot know this derived type.
class DefinedByInspector : public InspectorDefinedError {
 public:
  ConstData Message() const override { return "The inspector's own words."_cd; }
};

// The parse-time kinds: the same text whether parsing or evaluation threw them.
TEST(ExpressionMessageMakerTest, ParseTimeKindsHaveTheirOwnTexts) {
  struct Case {
    std::function<void()> fail;
    std::string_view text;
  };
  // The tuple index is printed as a signed number: the largest 64-bit value, made from -1, appears
  // as -1. For an unexpected character the text does not quote the character itself.
  Case const cases[] = {
      {[] { throw std::bad_alloc(); }, "There's not enough memory."},
      {Throwing(SingularExpressionRequired()), "A singular expression is required."},
      {Throwing(BooleanExpressionRequired()), "A boolean expression is required."},
      {[] { throw IncompatibleTypes(Type("integer"), Type("string")); }, "Incompatible types."},
      {Throwing(ItUsedWithoutWhose()), "\"It\" used outside of \"whose\" clause."},
      {Throwing(OperationNotDefined("plus"_cd)), "The operator \"plus\" is not defined."},
      {Throwing(ParsingFailure()), "This expression could not be parsed."},
      {Throwing(WordTooLong()), "This expression has a very long word."},
      {Throwing(PhraseTooLong()), "This expression has a very long phrase."},
      {Throwing(StringConstantTooLong()), "This expression has a very long string."},
      {Throwing(UnfinishedStringConstant()), "A string constant had no ending quotation mark."},
      {Throwing(StringEncodingError()), "A string constant had an improper %-sequence."},
      {Throwing(IntegerConstantTooLarge()), "An integer constant was too large."},
      {Throwing(InvalidOperator()), "This expression has strange punctuation."},
      {Throwing(UnexpectedCharacter('`')), "This expression contained a character which is not allowed."},
      {Throwing(TupleIndexOutOfRange(7)), "The tuple index 7 is out of range."},
      {Throwing(TupleIndexOutOfRange(static_cast<std::uint64_t>(-1))), "The tuple index -1 is out of range."},
      {Throwing(TupleIndexNotAnIntegerLiteral()),
       "This expression contained a tuple index which was not an integer literal."},
      {Throwing(UnfinishedCommentError()), "A comment was not terminated."},
  };
  // Both calls run the same callable again, each with a new maker and new storage, so the second
  // result cannot depend on the first.
  for (Case const& c : cases) {
    EXPECT_EQ(Message(Step::Parsing, c.fail), c.text);
    EXPECT_EQ(Message(Step::Evaluation, c.fail), c.text);
  }
}

TEST(ExpressionMessageMakerTest, OtherParsingFailuresGetTheGenericText) {
  EXPECT_EQ(Message(Step::Parsing, Throwing(NoSuchObject())),
            "The expression could not be understood: NoSuchObject");
  EXPECT_EQ(Message(Step::Parsing, Throwing(ArgumentDoesNotExist())),
            "The expression could not be understood: ArgumentDoesNotExist");
  // During evaluation this error's text stands alone; here it follows the generic parsing prefix,
  // because the parsing step has no text of its own for it.
  EXPECT_EQ(Message(Step::Parsing, Throwing(NotValidHEX())),
            "The expression could not be understood: Input is not valid hexadecimal.");
  // The what() text of a standard exception is not shown: "x" is left out, and the result is the
  // same as for a thrown int.
  EXPECT_EQ(Message(Step::Parsing, [] { throw std::runtime_error("x"); }),
            "The expression could not be understood for an unknown reason.");
  EXPECT_EQ(Message(Step::Parsing, [] { throw 3; }), "The expression could not be understood for an unknown reason.");
}

TEST(ExpressionMessageMakerTest, EvaluationKindsHaveTheirOwnTexts) {
  struct Case {
    std::function<void()> fail;
    std::string_view text;
  };
  // An empty user-defined message still leaves the prefix with its trailing space. The size given
  // to ValueTooLarge does not appear in the text, which names only the limit. std::bad_alloc has
  // its own text, unlike other standard exceptions such as std::runtime_error.
  Case const cases[] = {
      {Throwing(InspectorInterruption()), "Inspector interrupted."},
      {Throwing(ArgumentDoesNotExist()), "Singular expression refers to nonexistent object."},
      {Throwing(ArgumentNotUnique()), "Singular expression refers to non-unique object."},
      {Throwing(ValueNotConverted()), "Could not convert value to required type."},
      {Throwing(NoInspectorContext()), "No inspector context."},
      {Throwing(UserDefinedInspectionError("disk is full"_cd)), "User-defined error: disk is full"},
      {Throwing(UserDefinedInspectionError(ConstData())), "User-defined error: "},
      {Throwing(DefinedByInspector()), "The inspector's own words."},
      {Throwing(CannotEvaluateNow()), "Cannot evaluate expression now or in this context."},
      {Throwing(ValueTooLarge(UINT64_MAX)),
       "A value would be larger than 64 MiB, the most one value may hold."},
      {Throwing(TooManyDatasources()),
       "Cannot evaluate the expression because refers to multiple datasources."},
      {[] { throw std::bad_alloc(); }, "There's not enough memory."},
      {[] { throw std::runtime_error("x"); }, "The expression could not be evaluated for an unknown reason."},
  };
  for (Case const& c : cases) EXPECT_EQ(EvaluationMessage(c.fail), c.text);
  // The expected text comes from a second error built with the same arguments, so this checks that
  // the message is passed on unchanged without fixing its wording here.
  std::string const internal = EvaluationMessage(Throwing(InspectorInternalError("file.cpp", 12)));
  EXPECT_EQ(internal, MakeString(InspectorInternalError("file.cpp", 12).Message()));
}

TEST(ExpressionMessageMakerTest, CharacterSetFailuresEndWithAFullStopWhenThereIsRoom) {
  CharacterSetResult const failure(ICUResult(10, "ucnv_fromUChars"));
  std::string const text = MakeString(ConstData(failure.uwhat()));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(EvaluationMessage(Throwing(failure)), text + ".");
  // Storage of exactly the text's size keeps the whole text and drops only the full stop; one more
  // character brings it back.
  EXPECT_EQ(EvaluationMessage(Throwing(failure), text.size()), text);
  EXPECT_EQ(EvaluationMessage(Throwing(failure), text.size() + 1), text + ".");
}

TEST(ExpressionMessageMakerTest, ABlacklistedInspectorIsNamedAndCut) {
  std::string const longName(300, 'n');
  InspectorBlacklisted const error(ConstData(std::string_view(longName)), "string"_cd);
  // Built from the error's own Name(), so the test does not depend on how the name is put together
  // from its parts. The substr below leaves a text of 256 characters or fewer whole.
  std::string const full = "The inspector '" + MakeString(error.Name()) + "' is blacklisted.";
  EXPECT_EQ(Message(Step::Parsing, Throwing(error)), full.substr(0, 256));
  EXPECT_EQ(Message(Step::Parsing, Throwing(error), 1000), full);
  EXPECT_EQ(Message(Step::Evaluation, Throwing(error), 1000), full);
}

TEST(ExpressionMessageMakerTest, CoercionTexts) {
  EXPECT_EQ(Message(Step::Coercion, [] { throw ConversionHasWrongType(Type("integer"), "boolean"_cd); }),
            "The conversion \"as boolean\" does not produce the required type.");
  EXPECT_EQ(Message(Step::Coercion, Throwing(OperationNotDefined("no such type"_cd))),
            "The operator \"no such type\" is not defined.");
  EXPECT_EQ(Message(Step::Coercion, [] { throw std::bad_alloc(); }), "There's not enough memory.");
  // ParsingFailure loses its parse-time sentence here and is shown by name after the generic
  // prefix, whereas OperationNotDefined and std::bad_alloc keep their texts in this step too.
  EXPECT_EQ(Message(Step::Coercion, Throwing(ParsingFailure())),
            "The expression could not be converted: ParsingFailure");
  EXPECT_EQ(Message(Step::Coercion, [] { throw 1; }), "The expression could not be converted for an unknown reason.");
}

TEST(ExpressionMessageMakerTest, EveryTextCanBeCutToNothing) {
  EXPECT_EQ(Message(Step::Parsing, Throwing(TupleIndexOutOfRange(5)), 0), "");
  // "The tuple index " takes 16 characters, so 17 ends just after the digit and cuts the rest of
  // the sentence.
  EXPECT_EQ(Message(Step::Parsing, Throwing(TupleIndexOutOfRange(5)), 17), "The tuple index 5");
  EXPECT_EQ(Message(Step::Coercion, [] { throw 1; }, 3), "The");
  // The generic prefix with its colon and space takes 39 characters, leaving two for the error's
  // own text.
  EXPECT_EQ(Message(Step::Evaluation, Throwing(NoSuchObject()), 41),
            "The expression could not be evaluated: No");
}

TEST(ExpressionMessageMakerTest, DirectTextsAppend) {
  std::string storage(256, '#');
  ExpressionMessageMaker maker{Data(storage)};
  // Called directly, Handle gives this error a text of its own, while the evaluation entry point
  // gives it the generic one.
  maker.Handle(BinaryManipulationNotSupported());
  maker.Handle(IncompatibleTypes(Type("integer"), Type("string")));
  // Direct calls neither clear the earlier text nor put a separator between texts; starting again
  // is done by the entry points and Reset.
  EXPECT_EQ(maker.Message().AsStringView(), "Unsupported manipulation against binary_string.Incompatible types.");
}

}  // namespace
