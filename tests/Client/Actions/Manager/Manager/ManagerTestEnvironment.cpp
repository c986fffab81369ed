#include <gtest/gtest.h>

#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "tests/Client/Actions/Scripts/Messages/TranscodingInstalled.h"
#include "tests/support/Relay/RelayBuiltInRoot.h"

// Action-site mastheads are signed under the stand-in relay's root, this program's built-in root.
BuiltInRootBytes ZelnorRootDER(int digestNID) { return test_relay::ProgramRootDER(digestNID); }

namespace action_manager_test_environment {

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new action_messages::TranscodingInstalled);

}  // namespace action_manager_test_environment
