/*
 * Checks user look-ups against the running system's password database, taking the root account as
 * the one known entry. A look-up returns 0 or -1 and hands its answer back through the second
 * argument, which is either a number or a heap copy of the record. Take gives such a copy an
 * owner, so a later failed assertion cannot leak it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Processes/UNIXPasswdDB.h"

namespace {

using Entry = std::unique_ptr<passwd, void (*)(void*)>;

// Record and texts share one block, so a single std::free releases them all.
Entry Take(passwd* copy) { return Entry(copy, std::free); }

TEST(UNIXPasswdDB, FindsTheUserIdOfAName) {
  unsigned int uid = 12345;
  ASSERT_EQ(UNIXPasswdDB::lookupUID("root", uid), 0);
  EXPECT_EQ(uid, 0u);
}

TEST(UNIXPasswdDB, NamesMatchByteForByte) {
  unsigned int uid = 12345;
  EXPECT_EQ(UNIXPasswdDB::lookupUID("ROOT", uid), -1);
  EXPECT_EQ(UNIXPasswdDB::lookupUID("roo", uid), -1);
  EXPECT_EQ(uid, 12345u);
}

TEST(UNIXPasswdDB, AMissingEntryLeavesTheCopyNull) {
  // Starts non-null, so a null afterwards proves that the failing look-up wrote it.
  passwd* copy = reinterpret_cast<passwd*>(1);
  EXPECT_EQ(UNIXPasswdDB::lookupPW("no-such-user-here", &copy), -1);
  EXPECT_EQ(copy, nullptr);
  copy = reinterpret_cast<passwd*>(1);
  EXPECT_EQ(UNIXPasswdDB::lookupPW(4000000000u, &copy), -1);
  EXPECT_EQ(copy, nullptr);
}

TEST(UNIXPasswdDB, TheCopyHoldsItsOwnTextsAndOnlyTheIds) {
  passwd* byName = nullptr;
  ASSERT_EQ(UNIXPasswdDB::lookupPW("root", &byName), 0);
  Entry const owned = Take(byName);
  passwd* byId = nullptr;
  ASSERT_EQ(UNIXPasswdDB::lookupPW(0u, &byId), 0);
  Entry const ownedById = Take(byId);
  // Other look-ups after the copy was made do not touch it.
  unsigned int uid = 0;
  UNIXPasswdDB::lookupUID("nobody", uid);

  passwd const* const reference = getpwnam("root");
  ASSERT_NE(reference, nullptr);
  for (passwd const* copy : {byName, byId}) {
    EXPECT_STREQ(copy->pw_name, "root");
    EXPECT_STREQ(copy->pw_dir, reference->pw_dir);
    EXPECT_STREQ(copy->pw_shell, reference->pw_shell);
    EXPECT_EQ(copy->pw_uid, 0u);
    EXPECT_EQ(copy->pw_gid, reference->pw_gid);
    EXPECT_EQ(copy->pw_passwd, nullptr);
    EXPECT_EQ(copy->pw_gecos, nullptr);
    // The texts live in the block, right after the record.
    char const* const block = reinterpret_cast<char const*>(copy);
    EXPECT_EQ(copy->pw_name, block + sizeof(passwd));
    // With the five bytes of "root" and its terminator, pw_dir starts at sizeof(passwd) + 5.
    EXPECT_EQ(copy->pw_dir, copy->pw_name + std::strlen(copy->pw_name) + 1);
    EXPECT_EQ(copy->pw_shell, copy->pw_dir + std::strlen(copy->pw_dir) + 1);
  }
}

}  // namespace
