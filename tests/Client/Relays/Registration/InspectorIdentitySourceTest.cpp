// The identification's evaluation over an inspector context: the values joined without a
// separator, and a question that does not evaluate reported as failed with no text.

#include <gtest/gtest.h>

#include "Client/Relays/Registration/InspectorIdentitySource.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

namespace inspector_identity_source_test {

TEST(InspectorIdentitySource, JoinsTheValuesAndReportsFailures) {
  InspectorContext const context;
  InspectorIdentitySource source(context);
  RegistrationIdentitySource::Evaluated const joined = source.Evaluate("(\"a_1,\"; \"b_0,\")");
  EXPECT_TRUE(joined.succeeded);
  EXPECT_EQ(joined.text, "a_1,b_0,");
  RegistrationIdentitySource::Evaluated const one = source.Evaluate("6 * 7");
  EXPECT_TRUE(one.succeeded);
  EXPECT_EQ(one.text, "42");
  RegistrationIdentitySource::Evaluated const failed = source.Evaluate("no such thing of nothing");
  EXPECT_FALSE(failed.succeeded);
  EXPECT_EQ(failed.text, "");
}

}  // namespace inspector_identity_source_test
