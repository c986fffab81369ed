// This program's built-in SHA-256 root is the stand-in relay's.

#include "tests/support/Relay/RelayBuiltInRoot.h"

BuiltInRootBytes ZelnorRootDER(int digestNID) { return test_relay::ProgramRootDER(digestNID); }
