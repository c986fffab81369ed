/*
 * Checks that a base library thread is called by its hexadecimal identity until it is named, and
 * by the name with that identity in brackets afterwards.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <sstream>
#include <string>

#include "Core/Thread.h"
#include "Core/ThreadName.h"

namespace {

std::string Identity() {
  std::ostringstream text;
  text << reinterpret_cast<void const*>(pthread_self());
  return text.str();
}

std::string Name() { return std::string(AsStringView(GetThreadName())); }

// Runs on a thread of the base library, which disposes the thread's name when it ends.
class NameCheck : public Callable<void (*)()> {
 public:
  void operator()() override {
    unnamed = Name();
    identity = Identity();
    SetThreadName("Logging");
    named = Name();
  }
  std::string unnamed, identity, named;
};

TEST(ThreadName, IsTheIdentityUntilNamedAndTheNameWithItAfter) {
  NameCheck check;
  // The work object records its strings on the new thread, so the join has to come before the test
  // reads them.
  MacintoshPlatform::JoinThread(MacintoshPlatform::CreateThread(check));
  EXPECT_EQ(check.identity.rfind("0x", 0), 0u) << check.identity;
  EXPECT_EQ(check.unnamed, check.identity);
  EXPECT_EQ(check.named, "Logging (" + check.identity + ")");
}

}  // namespace
