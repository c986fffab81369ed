// A masthead's administrator parameters gathered into one comparable value.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Client/Sites/EncryptionCertificate/MastheadParams.h"
#include "Client/Sites/MastheadLoading/MastheadItem.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"

namespace masthead_params_test {

// Turns a few header lines into a signed masthead, loads it into a MastheadItem and compares the
// parameters read back from it with expected values. Tests go through Of, which adds the headers
// to a gather URL, signs the text and hands the loaded item to GetMastheadParameters. The signer
// is shared by the whole process, while the services member is built anew for each test and stands
// before any masthead is signed. Comparing whole MastheadParams values, as well as single fields,
// shows that a header changes what it should and that equality notices the change.
class MastheadParameters : public ::testing::Test {
 protected:
  // The signer is made on the first call and kept for later tests. That call comes from a test
  // body through Of, so the fixture's services are already in place when the signer is built.
  static masthead_test::Signer const& Action() {
    static masthead_test::Signer const signer = masthead_files::ActionSigner();
    return signer;
  }
  // The default gather URL names no port, so a test that passes only headers sees the default
  // port. Headers are taken by value because they are moved on into the masthead text.
  static MastheadParams Of(std::vector<std::string> headers,
                           std::string const& gather = "http://relay.example/cgi-bin/zngather/actionsite") {
    MastheadItem item;
    // The signed text is a temporary that lives until this statement ends, so it outlasts the Load
    // call that reads it.
    item.Load(UTF8Ref(masthead_files::SignedMasthead(masthead_files::Headers(gather, std::move(headers)), Action())), 7);
    return GetMastheadParameters(item);
  }

  // As a fixture member this is constructed before the test body and destroyed after it, so a
  // masthead must not be built outside a running test.
  masthead_files::InstalledServices m_services;
};

TEST_F(MastheadParameters, AMastheadWithoutTheirHeadersKeepsTheDefaults) {
  MastheadParams expected;
  // Asked for at run time, since the fallback for content files is the name this function gives
  // and not a fixed literal.
  expected.contentFileCharset = GetVKFEncodingName();
  // An absent initial lock is a lock for no time.
  expected.initialActionLock = 1;
  expected.initialLockMinutes = 0;
  MastheadParams const params = Of({});
  EXPECT_EQ(params.port, 52311u);
  EXPECT_EQ(params.gatherInterval, 5u);
  EXPECT_EQ(params.reportCharset, "utf-8");
  // 398 days of 86400 seconds, or 34387200 seconds.
  EXPECT_EQ(params.clientCertificateMaxValidity, TimeInterval::FromSeconds(398 * 86400));
  EXPECT_TRUE(params == expected);
  // A second masthead is signed and loaded here, so equality must rest on the parameters and not
  // on the identity of the item they came from.
  EXPECT_TRUE(Of({}) == params);
  EXPECT_FALSE(Of({"x-zln-require-tls13: 1"}) == params);
  // A default-constructed value differs from one read out of a masthead without headers: 2 and 5
  // here against 1 and 0 above. That is why the expected value needs its lock fields set by hand.
  MastheadParams const defaults;
  EXPECT_EQ(defaults.initialActionLock, 2u);
  EXPECT_EQ(defaults.initialLockMinutes, 5u);
}

struct LockCase {
  char const* initial;  // null: absent
  // 0 for a lock that is on, 1 for one that lasts a period, 2 for off.
  std::uint32_t state;
  // Stays at the default 5 when the header says on or off, since no period was given.
  std::uint32_t minutes;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LockCase. The null test matters: streaming a null char pointer is undefined.
void PrintTo(LockCase const& c, std::ostream* out) { *out << (c.initial ? c.initial : "(absent)"); }

class InitialActionLock : public MastheadParameters, public ::testing::WithParamInterface<LockCase> {};

TEST_P(InitialActionLock, IsOnOffOrAPeriodInMinutes) {
  std::vector<std::string> headers;
  // With a null value no header is added at all, which is a different input from a header with an
  // empty value.
  if (GetParam().initial) headers.push_back(std::string("x-zln-action-lock-initial: ") + GetParam().initial);
  MastheadParams const params = Of(headers);
  EXPECT_EQ(params.initialActionLock, GetParam().state);
  EXPECT_EQ(params.initialLockMinutes, GetParam().minutes);
}

// The header holds seconds and the result is whole minutes, rounded down: 3659 / 60 gives 60, 59
// gives 0 and 4294967295 gives 71582788. Text that is no 32-bit number, such as "soon", "-60" or
// 4294967296, ends as a lock of zero minutes, just like an absent header. On and off are matched
// in any case.
INSTANTIATE_TEST_SUITE_P(Values, InitialActionLock,
                         ::testing::Values(LockCase{"3600", 1, 60}, LockCase{"3659", 1, 60}, LockCase{"59", 1, 0},
                                           LockCase{"OFF", 2, 5}, LockCase{"off", 2, 5}, LockCase{"On", 0, 5},
                                           LockCase{"soon", 1, 0}, LockCase{"4294967295", 1, 71582788},
                                           LockCase{"4294967296", 1, 0}, LockCase{"-60", 1, 0},
                                           LockCase{nullptr, 1, 0}));

TEST_F(MastheadParameters, EachHeaderSetsItsField) {
  struct Case {
    std::vector<std::string> headers;
    // Also run against the parameters of a masthead without headers, so it must test the value
    // itself and not assume that a header was present.
    std::function<bool(MastheadParams const&)> holds;
    char const* what;
  };
  // Some cases expect no change: "Client" in the wrong case and the unknown "zzz" both give
  // controller 0, as "console" does, and a lone omit-site line leaves the site empty because the
  // second such line is the one that counts. The first 140-3 case also checks that the older flag
  // stays off.
  std::vector<Case> const cases{
      {{"x-zln-action-lock-controller: client"}, [](auto& p) { return p.actionLockController == 1; }, "client"},
      {{"x-zln-action-lock-controller: nobody"}, [](auto& p) { return p.actionLockController == 2; }, "nobody"},
      {{"x-zln-action-lock-controller: console"}, [](auto& p) { return p.actionLockController == 0; }, "console"},
      {{"x-zln-action-lock-controller: Client"}, [](auto& p) { return p.actionLockController == 0; }, "case"},
      {{"x-zln-action-lock-controller: zzz"}, [](auto& p) { return p.actionLockController == 0; }, "unknown"},
      {{"x-zln-action-lock-omit-site: one"}, [](auto& p) { return p.omittedSite.empty(); }, "one omit"},
      {{"x-zln-action-lock-omit-site: one", "x-zln-action-lock-omit-site: two", "x-zln-action-lock-omit-site: three"},
       [](auto& p) { return p.omittedSite == "two"; },
       "second omit"},
      {{"x-zln-archive-allow-utf-8: 1"}, [](auto& p) { return p.archiveAllowUTF8; }, "utf-8 archives"},
      {{"x-zln-vkf-charset: windows-1252"}, [](auto& p) { return p.contentFileCharset == "windows-1252"; }, "vkf"},
      {{"x-zln-report-charset: iso-8859-1"}, [](auto& p) { return p.reportCharset == "iso-8859-1"; }, "report"},
      {{"x-zln-require-fips-cryptography: 1"}, [](auto& p) { return p.requireFipsCryptography; }, "fips"},
      {{"x-zln-require-fips-140-3-approved-cryptography: 1"},
       [](auto& p) { return p.requireFips1403ApprovedCryptography && !p.requireFipsCryptography; },
       "fips 140-3"},
      {{"x-zln-require-fips-140-3-strict-cryptography: 1"},
       [](auto& p) { return p.requireFips1403StrictCryptography; },
       "strict"},
      {{"x-corvane-site-signature-hash-algorithms: sha384"}, [](auto& p) { return p.sha256SignaturesDisabled; },
       "sha256 off"},
      {{"x-corvane-site-download-hash-algorithms: sha256"}, [](auto& p) { return p.sha1DownloadsDisabled; },
       "sha1 off"},
      {{"x-zln-require-tls13: 1"}, [](auto& p) { return p.requireTLS13; }, "tls13"},
      {{"x-zln-minimum-supported-client-level: 10.0"},
       [](auto& p) { return p.minimumSupportedClientLevel == "10.0"; },
       "client level"},
      {{"x-zln-minimum-supported-relay-level: 10.0.1"},
       [](auto& p) { return p.minimumSupportedRelayLevel == "10.0.1"; },
       "relay level"},
      {{"x-zln-tls-ciphers: TLS_AES_256_GCM_SHA384"},
       [](auto& p) { return p.tlsCiphers == "TLS_AES_256_GCM_SHA384"; },
       "ciphers"},
      {{"x-zln-fallback-server: http://fallback.example"},
       [](auto& p) { return p.fallbackServer == "http://fallback.example"; },
       "fallback"},
      {{"x-zln-client-certificate-max-validity: 30 days"},
       [](auto& p) { return p.clientCertificateMaxValidity == TimeInterval::FromSeconds(30 * 86400); },
       "validity"},
      {{"x-zln-client-certificate-refresh-before: 2 days"},
       [](auto& p) { return p.clientCertificateRefreshBefore == TimeInterval::FromSeconds(2 * 86400); },
       "refresh"},
      {{"x-zln-use-custom-ca: 1"}, [](auto& p) { return p.useCustomCA; }, "custom ca"},
  };
  MastheadParams const plain = Of({});
  for (Case const& c : cases) {
    MastheadParams const params = Of(c.headers);
    EXPECT_TRUE(c.holds(params)) << c.what;
    // Ties equality to the field under test. Where the condition already holds without the header,
    // as with "console", the two values must be equal; where it does not, as with "client", they
    // must differ. A field left out of operator== would fail here.
    EXPECT_EQ(params == plain, c.holds(plain)) << c.what;
  }
}

TEST_F(MastheadParameters, ThePortComesFromTheGatherURLAndTheIntervalFromThePeriodName) {
  EXPECT_EQ(Of({}, "http://relay.example:8080/cgi-bin/zngather/actionsite").port, 8080u);
  EXPECT_EQ(Of({}, "http://relay.example/cgi-bin/zngather/actionsite").port, 52311u);
  // The interval is the index of the name in kPeriodNames, so reordering that table changes the
  // values read from existing mastheads.
  for (unsigned i = 0; i < MastheadParams::kPeriodCount; ++i) {
    std::string const name = MastheadParams::kPeriodNames[i];
    EXPECT_EQ(Of({"x-corvane-site-update-frequency: " + name}).gatherInterval, i) << name;
  }
  // An unknown name gives the same 5 as a masthead without the header.
  EXPECT_EQ(Of({"x-corvane-site-update-frequency: Fortnightly"}).gatherInterval, 5u);
  // MakeMastheadPeriod turns a name into a length of time: a week is 604800 seconds, and a name it
  // does not know becomes one day.
  EXPECT_EQ(MakeMastheadPeriod(ConstData(std::string_view("Week"))), TimeInterval::FromSeconds(7 * 86400));
  EXPECT_EQ(MakeMastheadPeriod(ConstData(std::string_view("Whenever"))), TimeInterval::FromSeconds(86400));
}

// The text form shows how many components each constant has: "9.0" keeps its trailing zero, and
// the zero version has four parts.
TEST_F(MastheadParameters, TheToolVersionsHaveTheirComponents) {
  EXPECT_EQ(MastheadParams::WinVersionZero.AsString(), "0.0.0.0");
  EXPECT_EQ(MastheadParams::WinVersionNineZero.AsString(), "9.0");
  EXPECT_EQ(MastheadParams::WinVersionNineSeven.AsString(), "9.7");
  EXPECT_EQ(MastheadParams::WinVersionNineFiveSix.AsString(), "9.5.6");
}

}  // namespace masthead_params_test
