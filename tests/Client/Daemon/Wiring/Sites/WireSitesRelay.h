#pragma once
// The stand-in relay of the sites' wiring tests, started on first use; its root is the program's
// built-in root.

#include "tests/support/Relay/TestRelay.h"

namespace wire_sites_test {

test_relay::TestRelay& Relay();

}  // namespace wire_sites_test
