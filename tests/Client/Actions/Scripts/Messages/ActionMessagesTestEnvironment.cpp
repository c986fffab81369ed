#include <gtest/gtest.h>

#include "tests/Client/Actions/Scripts/Messages/TranscodingInstalled.h"

namespace action_messages_test_environment {

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new action_messages::TranscodingInstalled);

}  // namespace action_messages_test_environment
