/*
 * Checks which text the two exception bases give through what() and uwhat(): the run-time type
 * name when there is no message, otherwise the message itself, byte for byte. Further cases cover
 * copying, self-assignment and a message of 1000 characters read through std::exception after a
 * throw.
 */
#include "Core/ExceptionPL.h"
#include "Core/Exceptions/Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include "tests/UStringText.h"

// At global scope so that the type names carry no namespace.
class SampleFailure : public DebuggableException {};
class SampleMessageFailure : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

namespace {

using zln_test::Text;

TEST(DebuggableExceptionTest, ReportsItsRunTimeTypeName) {
  SampleFailure failure;
  EXPECT_STREQ(failure.what(), "SampleFailure");
  EXPECT_EQ(Text(failure.uwhat()), "SampleFailure");
  // Called through the standard base, so the virtual override has to answer.
  std::exception const& base = failure;
  EXPECT_STREQ(base.what(), "SampleFailure");
  EXPECT_STREQ(NonDumpableDebuggableException().what(), "NonDumpableDebuggableException");
}

TEST(ExceptionPLTest, EmptyMessageReportsTheTypeName) {
  // A null pointer is accepted and counts as an empty message.
  SampleMessageFailure fromNull(static_cast<char const*>(nullptr));
  EXPECT_EQ(Text(fromNull.uwhat()), "SampleMessageFailure");
  EXPECT_STREQ(fromNull.what(), "SampleMessageFailure");
  EXPECT_STREQ(SampleMessageFailure(std::string()).what(), "SampleMessageFailure");
}

TEST(ExceptionPLTest, CarriesItsMessage) {
  // C3 A9 is one character in UTF-8; each of the three constructors has to bring both bytes back
  // unchanged.
  std::string const message = "Caf\xC3\xA9 failed";
  SampleMessageFailure fromUTF8(UTF8Ref(message));
  SampleMessageFailure fromLocal(message.c_str());
  SampleMessageFailure fromString(message);
  for (ExceptionPL const* e : {static_cast<ExceptionPL const*>(&fromUTF8), static_cast<ExceptionPL const*>(&fromLocal),
                               static_cast<ExceptionPL const*>(&fromString)}) {
    EXPECT_EQ(Text(e->uwhat()), message);
    EXPECT_EQ(std::string(e->what()), message);
  }
}

TEST(ExceptionPLTest, CopiesTheMessageNotTheCache) {
  SampleMessageFailure original("first");
  char const* firstText = original.what();
  SampleMessageFailure copy(original);
  EXPECT_STREQ(copy.what(), "first");
  // This compares addresses, not characters: equal text in another place shows that the copy does
  // not lean on the original's buffer.
  EXPECT_NE(copy.what(), firstText);

  SampleMessageFailure other("second");
  copy = other;
  EXPECT_STREQ(copy.what(), "second");
  // Self-assignment must not drop the message before it is read.
  copy = copy;
  EXPECT_STREQ(copy.what(), "second");
  EXPECT_STREQ(original.what(), "first");
}

TEST(ExceptionPLTest, KeepsALongMessageIntact) {
  std::string const message(1000, 'x');
  try {
    throw SampleMessageFailure(message);
  } catch (std::exception const& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace
