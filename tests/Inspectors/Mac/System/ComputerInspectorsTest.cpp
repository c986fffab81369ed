// The machine's names and the region-code constants, over a fixture system root.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Inspectors/Mac/System/ComputerInspectors.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "tests/Inspectors/Mac/System/SystemTestRoot.h"

namespace computer_inspectors_test {

using system_test::SystemRootTest;

// The name tests write the sources of the computer name under the fixture root and evaluate
// phrases over them: the pretty name in machine-info, then the first line of etc/hostname, then
// the kernel's name. The last test changes such a file between two fingerprint checks.
class ComputerInspectorsTest : public SystemRootTest {};

TEST_F(ComputerInspectorsTest, ThePrettyNameComesFirst) {
  // Both files carry a name, so the answer shows which one wins; the quotes around the pretty name
  // are not part of it.
  Write("etc/machine-info", "ICON_NAME=computer\nPRETTY_HOSTNAME=\"Build Host 7\"\n");
  Write("etc/hostname", "build7\n");
  EXPECT_EQ(Evaluate("(computer name, name of computer)"), "Build Host 7, Build Host 7");
}

TEST_F(ComputerInspectorsTest, TheConfiguredHostNameComesNext) {
  Write("etc/machine-info", "ICON_NAME=computer\n");
  // Only the first line counts, with its surrounding blanks removed: "  build7 " becomes "build7"
  // and "other" is ignored.
  Write("etc/hostname", "  build7 \nother\n");
  EXPECT_EQ(Evaluate("computer name"), "build7");
}

TEST_F(ComputerInspectorsTest, TheKernelsNameComesLast) {
  // A blank line is no name, so the lookup falls through to the kernel.
  Write("etc/hostname", "\n");
  std::optional<std::string> const host = HostName();
  // Stops the test before the dereferences below if the kernel gives no name.
  ASSERT_TRUE(host);
  EXPECT_EQ(Evaluate("computer name"), *host);
  EXPECT_EQ(Evaluate("(hostname, dns name = hostname, exists computer)"), *host + ", True, True");
}

TEST_F(ComputerInspectorsTest, CountriesCompareByCode) {
  // The lookup needs the exact name: another case ("verUs"), a prefix ("verU") and a longer name
  // ("verUSA") all find nothing.
  EXPECT_EQ(Evaluate("(country \"verUS\" = country \"verUS\", country \"verUS\" = country \"verFrance\", exists "
                     "country \"verUs\", exists country \"verU\", exists country \"verUSA\", country \"verNepal\" = "
                     "country \"vervariantPortugal\")"),
            "True, False, False, False, False, False");
}

TEST(CountryTable, HoldsTheNinetyEightDistinctCodes) {
  ASSERT_EQ(CountryCount(), 98u);
  // A set drops duplicates, so 98 entries from 98 rows means that no two rows share a code.
  std::set<std::uint32_t> codes;
  for (std::size_t row = 0; row < CountryCount(); ++row) codes.insert(CountryCodeAt(row));
  EXPECT_EQ(codes.size(), 98u);
  // The range 0 to 106 holds 107 values; less the nine gaps, that leaves the 98 codes. A code
  // moved into a gap fails here even though the total stays right.
  for (std::uint32_t code = 0; code <= 106; ++code) {
    bool const gap = code == 38 || code == 63 || code == 69 || code == 70 || code == 80 || code == 87 ||
                     code == 89 || code == 90 || code == 93;
    EXPECT_EQ(codes.count(code), gap ? 0u : 1u) << code;
  }
  EXPECT_EQ(CountryCode("verUS"), 0u);
  EXPECT_EQ(CountryCode("verFrance"), 1u);
  EXPECT_EQ(CountryCode("verBritain"), 2u);
  EXPECT_EQ(CountryCode("verGermany"), 3u);
  EXPECT_EQ(CountryCode("verJapan"), 14u);
  EXPECT_EQ(CountryCode("vervariantPortugal"), 30u);
  EXPECT_EQ(CountryCode("verNepal"), 106u);
  // Every row is found by its own name, which only holds when the rows are sorted.
  for (char const* name : {"verAfrikaans", "verFrBelgium", "verFrCanada", "verFrSwiss", "verFrance",
                           "verFrenchUniversal", "verUS", "verUkraine", "vervariantNorway"}) {
    // This tests that a row was found, not its value: "verUS" has code 0 and must still pass.
    EXPECT_TRUE(CountryCode(name)) << name;
  }
}

// Lets a unique_ptr release the expression through its own delete function, also when an ASSERT
// leaves the test early.
struct DeleteExpression {
  void operator()(InspectorExpression* expression) const { Delete_Inspector_Expression(expression); }
};

TEST_F(ComputerInspectorsTest, AChangedNameChangesTheFingerprint) {
  Write("etc/machine-info", "PRETTY_HOSTNAME=First\n");
  evaluation_test::BudgetContext const patient(1'000'000'000);
  // Declared before the expression, so it is destroyed after it.
  InspectorContextMaintainer const maintainer(&patient);
  std::unique_ptr<InspectorExpression, DeleteExpression> const expression(Create_New_Inspector_Expression(&patient));
  expression->AddText(ConstData(std::string_view("computer name")));
  expression->EndText();
  InspectionFingerprint fingerprint = InspectionFingerprint::Empty();
  // Evaluating fills the fingerprint, so this has to come before either SeemsUnchanged call.
  ASSERT_NE(expression->FirstValueWithFingerprint(fingerprint), nullptr);
  EXPECT_TRUE(expression->SeemsUnchanged(fingerprint));
  // The expression is not evaluated again; the old fingerprint alone must reveal that the file now
  // differs.
  Write("etc/machine-info", "PRETTY_HOSTNAME=Second\n");
  EXPECT_FALSE(expression->SeemsUnchanged(fingerprint));
}

}  // namespace computer_inspectors_test
