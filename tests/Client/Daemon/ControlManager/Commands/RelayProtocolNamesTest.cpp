#include <gtest/gtest.h>

#include <string_view>

#include "Client/Daemon/ControlManager/Commands/RelayProtocolNames.h"

namespace relay_protocol_names_test {

// Relays compare these byte for byte: the mixed-case keys and the blanks of the chain divider
// are where a retyped text goes wrong.
TEST(RelayProtocolNames, KeepTheirLetterCaseAndBlanks) {
  EXPECT_EQ(std::string_view(cCANHANDLEMVPINGS_STRING), "CanHandleMVPings");
  EXPECT_EQ(std::string_view(cPUSHNOTIFICATION_LAST_HASH), "LastPayloadHash");
  EXPECT_EQ(std::string_view(cRELAYCHAIN_DIVIDER), " - ");
}

}  // namespace relay_protocol_names_test
