/*
 * Each accessor must give an OpenSSL NID that stands for the expected dotted number, and must give
 * the same NID when called again. One table of accessors and numbers drives the parameterised test
 * and the closing pass after the tables are re-added. OpenSSL's object table belongs to the whole
 * process, so an object registered by one test is still there for the tests that run after it in
 * that process.
 */
#include <gtest/gtest.h>
#include <openssl/objects.h>

#include <ostream>
#include <string>

#include "Crypto/Extensions/ZLNObjectIdentifiers.h"
#include "tests/Shared/Portable/Core/SanitizerBuild.h"

#if defined(ZLN_TEST_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct ObjectCase {
  char const* name;
  int (*accessor)();
  char const* dotted;
};

void PrintTo(ObjectCase const& c, std::ostream* out) { *out << c.name; }

// The last argument 1 asks OBJ_obj2txt for the numeric form; with 0 it would prefer a registered
// name, and the comparison with a dotted number would fail.
std::string Dotted(int nid) {
  char text[128] = {};
  OBJ_obj2txt(text, sizeof text, OBJ_nid2obj(nid), 1);
  return text;
}

class ObjectIdentifier : public ::testing::TestWithParam<ObjectCase> {};

// The accessor has to run before the look-ups, because OBJ_txt2nid gives NID_undef for a number
// nobody has registered. Looking the number up last shows that the number leads back to this same
// NID, not to a second registration.
TEST_P(ObjectIdentifier, HasItsArcAndIsRegisteredOnce) {
  int const nid = GetParam().accessor();
  ASSERT_NE(nid, NID_undef);
  EXPECT_EQ(GetParam().accessor(), nid);
  EXPECT_EQ(Dotted(nid), GetParam().dotted);
  EXPECT_EQ(OBJ_txt2nid(GetParam().dotted), nid);
}

ObjectCase const kObjects[] = {
    {"Right", RightZelnorNID, "1.3.6.1.4.1.47091"},
    {"Wrong", WrongZelnorNID, "1.3.6.1.4.1.2.111.115"},
    {"Experimental", ExperimentalZelnorNID, "1.3.6.1.3.42"},
    {"Operator", ZLNOperatorCapabilityNIDOnRightArc, "1.3.6.1.4.1.47091.2"},
    {"OperatorWrong", ZLNOperatorCapabilityNIDOnWrongArc, "1.3.6.1.4.1.2.111.115.2"},
    {"OperatorExperimental", ExperimentalZLNOperatorCapabilityNID, "1.3.6.1.3.42.2"},
    {"IndirectRevocation", ZLNIndirectRevocationNID, "1.3.6.1.4.1.47091.4"},
    {"ActionAuthorization", ZLNActionAuthorizationNID, "1.3.6.1.4.1.47091.5"},
    {"Role", ZLNRoleNID, "1.3.6.1.4.1.47091.6"},
    {"SiteOwner", ZLNRoleCustomSiteOwnerNID, "1.3.6.1.4.1.47091.6.1"},
    {"SiteUser", ZLNRoleCustomSiteUserNID, "1.3.6.1.4.1.47091.6.2"},
    {"Supporting", ZelnorSupportingCertificatesNID, "1.3.6.1.4.1.47091.7"},
    {"IntendedSite", ZLNIntendedSiteNID, "1.3.6.1.4.1.47091.9"},
    {"ClientVersion", ZLNClientCertificateVersionNID, "1.3.6.1.4.1.47091.13"},
    {"CustomAuthority", ZLNCustomCertificateAuthorityNID, "1.3.6.1.4.1.47091.14"},
    {"Mtls", ZLNVarnexMtlsNID, "1.3.6.1.4.1.47091.15"},
    {"MtlsSource", ZLNVarnexMtlsSourceNID, "1.3.6.1.4.1.47091.15.1"}};

// The label becomes part of the test name, so it must be unique in the table and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(System, ObjectIdentifier, ::testing::ValuesIn(kObjects),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(ObjectIdentifierNames, AreTheSystemsOwn) {
  EXPECT_STREQ(OBJ_nid2sn(ZLNRoleCustomSiteOwnerNID()), "zln custom site owner");
  EXPECT_STREQ(OBJ_nid2ln(ZLNIntendedSiteNID()), "ZLN Intended Site");
  // The three arcs share a short name, so a look-up by it cannot be trusted: each still keeps
  // its own NID.
  EXPECT_STREQ(OBJ_nid2sn(WrongZelnorNID()), "zelnor");
  EXPECT_NE(RightZelnorNID(), WrongZelnorNID());
  EXPECT_NE(RightZelnorNID(), ExperimentalZelnorNID());
}

// The child's accessor is called before the parent's. When this test runs alone, the parent's
// number can be found by text only because registering the child brought it in.
TEST(ObjectIdentifierChildren, RegisterTheirParentFirst) {
  int const owner = ZLNRoleCustomSiteOwnerNID();
  EXPECT_NE(OBJ_txt2nid("1.3.6.1.4.1.47091.6"), NID_undef);
  EXPECT_EQ(OBJ_txt2nid("1.3.6.1.4.1.47091.6"), ZLNRoleNID());
  EXPECT_NE(owner, ZLNRoleNID());
}

// The two NIDs are read before the re-adding so that they can be compared with what the accessors
// return afterwards.
TEST(ObjectIdentifierTables, ReAddingGivesTheSameNIDs) {
  int const role = ZLNRoleNID();
  int const source = ZLNVarnexMtlsSourceNID();
#if defined(ZLN_TEST_ADDRESS_SANITIZER)
  // Re-adding is meant for tables that were discarded; here OpenSSL's tables still hold the
  // earlier copies, which it then loses track of.
  for (ObjectCase const& object : kObjects) __lsan_ignore_object(OBJ_nid2obj(object.accessor()));
  // Leak tracking stays off for allocations made until the end of the test, which covers the
  // re-adding and the look-ups after it.
  __lsan::ScopedDisabler const unchecked;
#endif
  ReAddAllObjectsToOpenSSLTables();
  EXPECT_EQ(ZLNRoleNID(), role);
  EXPECT_EQ(ZLNVarnexMtlsSourceNID(), source);
  EXPECT_EQ(OBJ_txt2nid("1.3.6.1.4.1.47091.15.1"), source);
  // Every object is added again once, here rather than in later tests.
  for (ObjectCase const& object : kObjects)
    EXPECT_EQ(OBJ_txt2nid(object.dotted), object.accessor()) << object.name;
}

}  // namespace
