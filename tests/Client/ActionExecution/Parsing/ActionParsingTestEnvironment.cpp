#include <gtest/gtest.h>

#include "Client/ActionScripts/ActionParameterTable.h"
#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Client/Transcode/ClientTranscodeFunctions.h"
#include "tests/support/Relay/RelayBuiltInRoot.h"

// Mastheads are signed under the stand-in relay's root, this program's built-in root.
BuiltInRootBytes ZelnorRootDER(int digestNID) { return test_relay::ProgramRootDER(digestNID); }

namespace action_parsing_test_environment {

// Parameters convert through the agent's own character sets, as start-up installs them.
class TranscodingInstalled : public ::testing::Environment {
 public:
  void SetUp() override { ActionParameterTable::SetTranscodeFunctions(&ClientUTF8ToLocal, &ClientUTF8ToVkf, &ClientVkfToUTF8); }
  void TearDown() override { ActionParameterTable::SetTranscodeFunctions(nullptr, nullptr, nullptr); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new TranscodingInstalled);

}  // namespace action_parsing_test_environment
