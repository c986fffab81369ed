#include <gtest/gtest.h>

#include "Client/ActionScripts/ActionParameterTable.h"
#include "Client/Transcode/ClientTranscodeFunctions.h"

namespace action_messages_test_environment {

// Parameters convert through the agent's own character sets, as start-up installs them.
class TranscodingInstalled : public ::testing::Environment {
 public:
  void SetUp() override { ActionParameterTable::SetTranscodeFunctions(&ClientUTF8ToLocal, &ClientUTF8ToVkf, &ClientVkfToUTF8); }
  void TearDown() override { ActionParameterTable::SetTranscodeFunctions(nullptr, nullptr, nullptr); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new TranscodingInstalled);

}  // namespace action_messages_test_environment
