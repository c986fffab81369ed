// Security identifiers through the language. Only the directory inspectors make them, so this
// file registers a phrase of its own that makes one from text, as they do from a record's SID.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Network/SecurityIdentifierInspectors.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"

namespace security_identifier_inspectors_test {

namespace {

security_identifier FromText(inspector_string const& text) { return security_identifier(text.Ref()); }

PropertyByIndexOfWorld<security_identifier, inspector_string> const standIn("test sid", "test sids", FromText,
                                                                            DependsOnlyOnParameters);

// The values joined by "|", or "E: " and the error's text.
std::string Evaluate(std::string const& text) {
  evaluation_test::BudgetContext const patient(1'000'000'000);
  try {
    return evaluation_test::Evaluate(patient, text);
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  }
}

struct Question {
  char const* name;
  std::string text;
  std::string answer;
};
void PrintTo(Question const& q, std::ostream* out) { *out << q.name; }

class SecurityIdentifierQuestionsTest : public testing::TestWithParam<Question> {};

TEST_P(SecurityIdentifierQuestionsTest, Answers) {
  Question const& q = GetParam();
  EXPECT_EQ(Evaluate(q.text), q.answer) << q.text;
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, SecurityIdentifierQuestionsTest,
    testing::Values(
        Question{"SameTextIsEqual", R"(test sid "S-1-5-21-1-2-3-1001" = test sid "S-1-5-21-1-2-3-1001")", "True"},
        Question{"CastsBack", R"(test sid "S-1-5-21-1-2-3-1001" as string)", "S-1-5-21-1-2-3-1001"},
        Question{"ComponentString", R"(component string of test sid "S-1-5-21-1-2-3-1001")", "S-1-5-21-1-2-3-1001"},
        Question{"ComparedByValue", R"(test sid "S-1-5-21-01-2-3-1001" = test sid "S-1-5-21-1-2-3-1001")", "True"},
        Question{"WrittenCanonically", R"(test sid "S-1-5-021" as string)", "S-1-5-21"},
        Question{"LastSubAuthorityDiffers", R"(test sid "S-1-5-21-1-2-3-1001" = test sid "S-1-5-21-1-2-3-1002")",
                 "False"},
        Question{"CountDiffers", R"(test sid "S-1-5-21-1-2-3" = test sid "S-1-5-21-1-2-3-1001")", "False"},
        Question{"AuthorityDiffers", R"(test sid "S-1-5-21" = test sid "S-1-16-21")", "False"},
        Question{"RevisionDiffers", R"(test sid "S-1-5-21" = test sid "S-2-5-21")", "False"},
        Question{"NoSIDEqualsNothingNotEvenItself", R"((it = it) of test sid "no dashes here")", "False"},
        Question{"NoSIDEqualsNoOtherSID", R"(test sid "abc" = test sid "abc")", "False"},
        Question{"NoSIDHasNoText", R"(exists (test sid "no dashes here" as string))", "False"},
        Question{"NoSIDHasNoComponentString", R"(exists component string of test sid "x")", "False"},
        // More sub-authorities than a SID holds: no SID is made from the text.
        Question{"TooManySubAuthorities", R"(exists (test sid "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16" as string))",
                 "False"},
        Question{"FifteenSubAuthorities", R"(test sid "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15" as string)",
                 "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15"},
        // The record's revision is beyond what its text form allows: the failure ends the
        // evaluation with what the conversion says.
        Question{"RevisionBeyondTwo", R"(test sid "S-3-5-21" as string)",
                 "E: BAD SID - Revision: %03 SubAuthorityCount: %01 IdentifierAuthority: %00%00%00%00%00%05"}));

TEST(SecurityIdentifierInspectorsTest, AValueOwnsItsRecord) {
  auto const* text = reinterpret_cast<unsigned char const*>("S-1-5-21-7");
  security_identifier const sid(UStringRef<UTF8>(text, text + 10));
  security_identifier const copy = sid;
  EXPECT_TRUE(copy == sid);
  EXPECT_NE(copy.Record().begin(), sid.Record().begin());
  EXPECT_EQ(copy.Record().size(), 8u + 2 * 8u);
}

}  // namespace

}  // namespace security_identifier_inspectors_test
