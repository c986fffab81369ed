#pragma once
// The agent's character-set conversions installed into the parameter table for a whole test
// program, as start-up installs them.

#include <gtest/gtest.h>

#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeFunctions.h"

namespace action_messages {

class TranscodingInstalled : public ::testing::Environment {
 public:
  void SetUp() override { ActionParameterTable::SetTranscodeFunctions(&ClientUTF8ToLocal, &ClientUTF8ToVkf, &ClientVkfToUTF8); }
  void TearDown() override { ActionParameterTable::SetTranscodeFunctions(nullptr, nullptr, nullptr); }
};

}  // namespace action_messages
