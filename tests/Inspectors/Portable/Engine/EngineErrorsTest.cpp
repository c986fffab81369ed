/*
 * Checks what the engine's exceptions carry: names and texts cut at a fixed length, composed
 * messages, plain data, and the class name that what() gives. The later tests send exceptions
 * through CopyCurrentException and ConsumeAndThrowACopy, the path by which an error is kept in one
 * place and raised in another. What is caught at the end must have the class and the data of what
 * was thrown.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>

#include "Core/CaughtException.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/GuardType.h"

namespace engine_errors_test {

namespace {

// Makes an owned string, because the error that the bytes are read from is often a temporary that
// ends with the statement.
std::string Text(ConstData bytes) { return std::string(bytes.AsStringView()); }

void DestroyNothing(void*) {}

TEST(EngineErrors, CutLongNamesAndTexts) {
  std::string const name(300, 'n');
  // A name keeps its first 256 bytes and a text its first 1024; shorter ones come through whole.
  EXPECT_EQ(Text(OperationNotDefined(ConstData(name)).Name()), name.substr(0, 256));
  EXPECT_EQ(Text(OperationNotDefined(ConstData(std::string_view("minus"))).Name()), "minus");
  std::string const text(2000, 't');
  EXPECT_EQ(Text(UserDefinedInspectionError(ConstData(text)).Text()), text.substr(0, 1024));
  EXPECT_EQ(Text(UserDefinedInspectionError(ConstData()).Text()), "");
}

TEST(EngineErrors, InspectorInternalErrorBuildsItsMessage) {
  EXPECT_EQ(Text(InspectorInternalError("Some/File.cpp", 42).Message()),
            "Inspector internal error (file: Some/File.cpp line: 42)");
  // Only the low 32 bits of the line are printed.
  EXPECT_EQ(Text(InspectorInternalError("F", (std::uint64_t(1) << 32) + 7).Message()),
            "Inspector internal error (file: F line: 7)");
  InspectorInternalError const error("F", 1);
  // Read through the base class, as a handler that knows only InspectorDefinedError would do.
  InspectorDefinedError const& base = error;
  EXPECT_EQ(Text(base.Message()), "Inspector internal error (file: F line: 1)");
}

TEST(EngineErrors, InspectorBlacklistedNamesTheInspector) {
  auto const b = [](char const* s) { return ConstData(std::string_view(s)); };
  EXPECT_EQ(Text(InspectorBlacklisted(b("size"), b(""), b("file")).Name()), "size of <file>");
  EXPECT_EQ(Text(InspectorBlacklisted(b("file"), b("string"), b("")).Name()), "file <string>");
  EXPECT_EQ(Text(InspectorBlacklisted(b("integer"), b("string")).Name()), "<integer> as string");
}

TEST(EngineErrors, CarryTheirData) {
  // The largest 64-bit value, so an index or size narrowed on its way would show.
  EXPECT_EQ(TupleIndexOutOfRange(18446744073709551615u).Index(), 18446744073709551615u);
  EXPECT_EQ(UnexpectedCharacter(0xC3).Character(), 0xC3);
  EXPECT_EQ(ValueTooLarge(18446744073709551615u).Size(), 18446744073709551615u);
  GuardType const type("integer", nullptr, 8, &DestroyNothing, nullptr);
  ConversionHasWrongType const wrong(type, ConstData(std::string_view("( integer, string )")));
  // Compared by address: the error refers to the type and does not copy it, so the type must
  // outlive the error.
  EXPECT_EQ(&wrong.Type(), &type);
  EXPECT_EQ(Text(wrong.RequestedTypeName()), "( integer, string )");
}

TEST(EngineErrors, WhatIsTheReadableClassName) {
  auto const check = [](DebuggableException const& e, char const* name) {
    EXPECT_STREQ(e.what(), name);
    EXPECT_EQ(Text(ConstData(e.uwhat())), name);
  };
  check(WordTooLong(), "WordTooLong");
  check(ParsingFailure(), "ParsingFailure");
  check(NoSuchObject(), "NoSuchObject");
  check(UnexpectedCharacter('.'), "UnexpectedCharacter");
  check(OperationNotDefined(ConstData(std::string_view("size"))), "OperationNotDefined");
  check(ValueTooLarge(1), "ValueTooLarge");
  check(InspectorInternalError("F", 1), "InspectorInternalError");
  check(GlobalDependencyRegistrationBlockTooSmall(), "GlobalDependencyRegistrationBlockTooSmall");
}

TEST(EngineErrors, CrossThreadsWithTheirClassAndData) {
  GuardType const first("integer", nullptr, 8, &DestroyNothing, nullptr);
  GuardType const second("string", nullptr, 8, &DestroyNothing, nullptr);
  // One holder serves three rounds: each rethrow takes what it holds, and the next copy fills it
  // again.
  AutoPtr<CaughtException> copy;
  try {
    throw IncompatibleTypes(first, second);
  } catch (...) {
    // There is a current exception to copy only while a handler is running.
    copy = CopyCurrentException();
  }
  try {
    ConsumeAndThrowACopy(std::move(copy));
    FAIL() << "nothing thrown";
  } catch (IncompatibleTypes const& e) {
    // The copy still refers to the two original types, so they have to outlive it as well.
    EXPECT_EQ(&e.First(), &first);
    EXPECT_EQ(&e.Second(), &second);
  }

  try {
    throw OperationNotDefined(ConstData(std::string_view("last modification time")));
  } catch (...) {
    copy = CopyCurrentException();
  }
  try {
    ConsumeAndThrowACopy(std::move(copy));
    FAIL() << "nothing thrown";
  } catch (OperationNotDefined const& e) {
    EXPECT_EQ(Text(e.Name()), "last modification time");
  }

  try {
    throw ItUsedWithoutWhose();
  } catch (...) {
    copy = CopyCurrentException();
  }
  EXPECT_THROW(ConsumeAndThrowACopy(std::move(copy)), ItUsedWithoutWhose);
}

// An if-then-else keeps the binding error of a branch in a copy and raises it when the branch is
// taken; every error binding can raise must come back as itself, with its data.
TEST(EngineErrors, BindingErrorsKeptForLaterComeBackWithTheirClassAndData) {
  // One round trip: the error is thrown, copied in the handler, and the copy is thrown once the
  // handler has ended, when the first exception object no longer exists. A call is therefore
  // expected to leave by exception.
  auto const again = [](auto const& error) {
    AutoPtr<CaughtException> copy;
    try {
      throw error;
    } catch (...) {
      copy = CopyCurrentException();
    }
    ConsumeAndThrowACopy(std::move(copy));
  };
  try {
    again(TupleIndexOutOfRange(7));
    FAIL() << "nothing thrown";
  } catch (TupleIndexOutOfRange const& e) {
    EXPECT_EQ(e.Index(), 7u);
  }
  EXPECT_THROW(again(TupleIndexNotAnIntegerLiteral()), TupleIndexNotAnIntegerLiteral);
  try {
    again(InspectorBlacklisted(ConstData(std::string_view("integer")), ConstData(std::string_view("string"))));
    FAIL() << "nothing thrown";
  } catch (InspectorBlacklisted const& e) {
    EXPECT_EQ(Text(e.Name()), "<integer> as string");
  }
}

}  // namespace

}  // namespace engine_errors_test
