#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorCallbacks.h"
#include "tests/Inspectors/Portable/BuiltinInspectorTestSupport.h"

namespace version_inspectors_test {

using namespace builtin_inspector_test;
// Hides the registration template of the same name.
using builtin_inspector_test::Type;

namespace {

// Whether a result may be reused when the fingerprint of its inputs is unchanged: only for
// registrations that depend on their operands alone.
enum class Dependency { Parameters, Unknown };

InspectorFingerprintFunction Expected(Dependency dependency) {
  return dependency == Dependency::Parameters ? &DependsOnlyOnParameters : nullptr;
}

struct PropertyCase {
  char const* object;
  char const* phrase;
  char const* index;
  Dependency dependency;
};
void PrintTo(PropertyCase const& c, std::ostream* os) { *os << '"' << c.phrase << "\" of \"" << c.object << '"'; }

class VersionPropertyDependencyTest : public testing::TestWithParam<PropertyCase> {};

TEST_P(VersionPropertyDependencyTest, IsRegisteredWithItsDependency) {
  PropertyCase const& c = GetParam();
  EXPECT_EQ(Find(c.object, c.phrase, c.index).fingerprint, Expected(c.dependency));
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, VersionPropertyDependencyTest,
    testing::Values(PropertyCase{"version", "major revision", "", Dependency::Parameters},
                    PropertyCase{"version", "build revision", "", Dependency::Parameters},
                    PropertyCase{"version", "stage", "", Dependency::Parameters},
                    PropertyCase{"version", "pad", "", Dependency::Parameters},
                    PropertyCase{"", "version", "string", Dependency::Parameters},
                    // The machine's version can change under an unchanged question.
                    PropertyCase{"", "system version", "", Dependency::Unknown},
                    // A stage has no fingerprint of its own, and the stage named by a string is
                    // registered without a dependency.
                    PropertyCase{"", "stage", "string", Dependency::Unknown}));

struct OperatorCase {
  char const* left;
  std::uint32_t id;
  char const* right;
  Dependency dependency;
};
void PrintTo(OperatorCase const& c, std::ostream* os) { *os << c.left << ' ' << c.id << ' ' << c.right; }

class VersionOperatorDependencyTest : public testing::TestWithParam<OperatorCase> {};

TEST_P(VersionOperatorDependencyTest, IsRegisteredWithItsDependency) {
  OperatorCase const& c = GetParam();
  EXPECT_EQ(Type(c.left).BinaryOperator(c.id, Type(c.right)).fingerprint, Expected(c.dependency));
}

INSTANTIATE_TEST_SUITE_P(
    Operators, VersionOperatorDependencyTest,
    testing::Values(OperatorCase{"version", BinaryOperatorID::Equal, "version", Dependency::Parameters},
                    OperatorCase{"version", BinaryOperatorID::LessThan, "string", Dependency::Parameters},
                    OperatorCase{"string", BinaryOperatorID::LessThanOrEqual, "version", Dependency::Parameters},
                    OperatorCase{"stage", BinaryOperatorID::Equal, "stage", Dependency::Unknown}));

TEST(VersionInspectorsTest, AStageHasNoFingerprint) {
  EXPECT_EQ(Type("stage").FingerprintFunction(), nullptr);
  EXPECT_NE(Type("version").FingerprintFunction(), nullptr);
}

}  // namespace

}  // namespace version_inspectors_test
