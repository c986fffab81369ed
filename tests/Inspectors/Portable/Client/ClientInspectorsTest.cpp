/*
 * Checks the phrases about the client by evaluating question text and comparing the rendered
 * answer, where a failure shows as "!" with the error's name and plural results are joined by "|".
 * Most tests share a fixture whose AgentStateContext plays a host with the agent's interfaces;
 * they change its fields between questions, so the order of assignments and expectations matters.
 * A BareContext shows what the same phrases do without those interfaces. The brand tests work on a
 * temporary system root, and the version tests read a fixed table of properties.
 */
#include "Inspectors/Portable/Client/ClientInspectors.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Files/SystemRoot.h"
#include "Inspectors/Portable/Contexts/InspectorLibraryContext.h"
#include "Strings/LocalEncoding.h"
#include "tests/Inspectors/Portable/Client/AgentStateTestContext.h"
#include "tests/TestRoot.h"

namespace client_inspectors_test {

using agent_state_test::AgentStateContext;
using agent_state_test::BareContext;
using agent_state_test::Evaluate;

uuid Uuid(char const* text) { return StringAsUuid(ConstData(std::string_view(text)), true); }

// Hands out whatever identifiers the test has set, or throws when told to fail. The counter goes
// up before the throw, so failed reads count too; it is mutable because Read is const.
class FixedIdentifiers : public ClientIdentifierSource {
 public:
  ClientIdentifiers Read() const override {
    ++reads;
    if (fail) throw std::runtime_error("unreadable");
    return identifiers;
  }
  ClientIdentifiers identifiers;
  bool fail = false;
  mutable int reads = 0;
};

// ClientInfo keeps its result for the whole process, so it is forgotten on both sides of a test;
// otherwise one test's identifiers would answer the next one's question. The source is installed
// as a plain pointer to a member, which is why TearDown replaces it with null before the fixture
// goes away.
class ClientInspectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClientInfo::Forget();
    SetClientIdentifierSource(&m_identifiers);
  }
  void TearDown() override {
    SetClientIdentifierSource(nullptr);
    ClientInfo::Forget();
  }

  AgentStateContext m_context;
  FixedIdentifiers m_identifiers;
};

TEST_F(ClientInspectorsTest, InfoWritesEachPresentIdentifierInOrder) {
  struct Case {
    char const* serial;
    char const* hardware;
    char const* os;
    char const* json;
  };
  // An empty serial and an all-zero UUID leave their key out, down to "{}" when nothing is left.
  // The hardware UUID is written with the bytes of its first three groups reversed, so
  // 00112233-4455-6677 becomes 33221100-5544-7766, while the same input as the OS UUID is written
  // unchanged. A quote in the serial must arrive escaped.
  Case const cases[] = {
      {"SN-1", "00112233-4455-6677-8899-aabbccddeeff", "00112233-4455-6677-8899-aabbccddeeff",
       R"({"hardwareSerial":"SN-1","hardwareUuid":"33221100-5544-7766-8899-aabbccddeeff",)"
       R"("osUuid":"00112233-4455-6677-8899-aabbccddeeff"})"},
      {"", "00112233-4455-6677-8899-aabbccddeeff", "00000000-0000-0000-0000-000000000000",
       R"({"hardwareUuid":"33221100-5544-7766-8899-aabbccddeeff"})"},
      {"SN \"2\"", "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000001",
       R"({"hardwareSerial":"SN \"2\"","osUuid":"00000000-0000-0000-0000-000000000001"})"},
      {"", "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000", "{}"},
  };
  for (Case const& c : cases) {
    // Without this the first case's JSON would be kept and returned for the later ones.
    ClientInfo::Forget();
    m_identifiers.identifiers = {c.serial, Uuid(c.hardware), Uuid(c.os)};
    EXPECT_EQ(Evaluate(m_context, "info of client"), c.json) << c.serial;
  }
}

TEST_F(ClientInspectorsTest, InfoIsKeptOnceBuiltAndRetriedAfterAFailure) {
  // A failed read must not be remembered: the next question has to read the source again.
  m_identifiers.fail = true;
  EXPECT_EQ(Evaluate(m_context, "info of client"), "!NoSuchObject");
  m_identifiers.fail = false;
  m_identifiers.identifiers.hardwareSerial = "A";
  EXPECT_EQ(Evaluate(m_context, "info of client"), R"({"hardwareSerial":"A"})");
  // This change must stay invisible, since the text built with "A" is already kept.
  m_identifiers.identifiers.hardwareSerial = "B";
  EXPECT_EQ(Evaluate(m_context, "info of client"), R"({"hardwareSerial":"A"})");
  // One failed read plus one successful read; the third question is answered without touching the
  // source.
  EXPECT_EQ(m_identifiers.reads, 2);
}

TEST_F(ClientInspectorsTest, CommandAndReportTimesHaveNoValueAtOrBeforeTheEpoch) {
  // Zero and negative instants both count as "never happened", so the smallest time with a value
  // is one microsecond after the epoch.
  m_context.tables.lastCommand = Instant(0);
  m_context.tables.lastReport = Instant(-5);
  EXPECT_EQ(Evaluate(m_context, "last command time of client"), "!NoSuchObject");
  EXPECT_EQ(Evaluate(m_context, "last report time of client"), "!NoSuchObject");
  m_context.tables.lastCommand = Instant(1);
  // Instants count microseconds: 86,400,000,000 of them are 86,400 seconds, exactly one day, hence
  // 02 Jan 1970 below.
  m_context.tables.lastReport = Instant(86400000000);
  EXPECT_EQ(Evaluate(m_context, "last command time of client = time \"01 Jan 1970 00:00:00 +0000\" + microsecond"),
            "True");
  EXPECT_EQ(Evaluate(m_context, "last report time of client = time \"02 Jan 1970 00:00:00 +0000\""), "True");
  // A context that has the interface but leaves this function unset gives no value, although the
  // table still holds a valid time.
  m_context.lastCommandTime = nullptr;
  EXPECT_EQ(Evaluate(m_context, "last command time of client"), "!NoSuchObject");
}

TEST_F(ClientInspectorsTest, UploadProgressComesBackWholeUpTo512Bytes) {
  m_context.hasUploadStatus = true;
  // 512 bytes is the longest status that comes back untouched; one byte more, as set next, loses
  // its last byte.
  m_context.uploadStatus = std::string(512, 'u');
  EXPECT_EQ(Evaluate(m_context, "upload progress of client"), m_context.uploadStatus);
  m_context.uploadStatus = std::string(513, 'u');
  EXPECT_EQ(Evaluate(m_context, "upload progress of client"), std::string(512, 'u'));
  // The 513-byte text is still in the context, so it is the flag and not the text that decides
  // whether there is a value.
  m_context.hasUploadStatus = false;
  EXPECT_EQ(Evaluate(m_context, "upload progress of client"), "!NoSuchObject");
}

// A cut inside a multi-byte character would leave text that is no longer UTF-8.
TEST(CutUploadStatus, CutsAtTheLastCharacterBoundaryWithinTheLimit) {
  std::string const e = "\xC3\xA9";        // 2 bytes
  std::string const euro = "\xE2\x82\xAC";  // 3 bytes
  struct Case {
    std::string text;
    std::string expected;
  };
  // The limit is 512 bytes, not characters. With 511 letters and the two-byte character the text
  // has 513 bytes, and a cut at 512 would split that character, so it goes entirely and 511 bytes
  // remain. With 510 letters it ends exactly at 512 and stays. The three-byte character fits after
  // 509 letters but not after 510.
  Case const cases[] = {
      {"", ""},
      {std::string(511, 'a') + e, std::string(511, 'a')},
      {std::string(510, 'a') + e, std::string(510, 'a') + e},
      {std::string(510, 'a') + e + "b", std::string(510, 'a') + e},
      {std::string(510, 'a') + euro, std::string(510, 'a')},
      {std::string(509, 'a') + euro + "x", std::string(509, 'a') + euro},
      {std::string(512, 'a') + "x", std::string(512, 'a')},
  };
  for (Case const& c : cases) EXPECT_EQ(CutUploadStatus(c.text), c.expected) << c.text.size();
}

TEST_F(ClientInspectorsTest, RegistrationAddressesComeFromTheWakeOnLanInterface) {
  // Nothing has been provided yet, so the interface is present but empty; that is NoSuchObject,
  // unlike the NoInspectorContext of a host without the interface.
  EXPECT_EQ(Evaluate(m_context, "registration address of client"), "!NoSuchObject");
  EXPECT_EQ(Evaluate(m_context, "registration cidr address of client"), "!NoSuchObject");
  m_context.hasAddress = true;
  m_context.address = IPAddressUnified::IPv4(192, 168, 1, 77);
  EXPECT_EQ(Evaluate(m_context, "registration address of client"), "192.168.1.77");
  // The address alone is not enough for CIDR notation, as the prefix length comes from the mask
  // that is set below.
  EXPECT_EQ(Evaluate(m_context, "registration cidr address of client"), "!NoSuchObject");
  m_context.hasSubnet = true;
  m_context.subnet = IPAddressUnified::IPv4(192, 168, 1, 0);
  // The mask has 24 leading one bits, which gives the "/24" in both the address and the subnet
  // form.
  m_context.mask = IPAddressUnified::IPv4(255, 255, 255, 0);
  EXPECT_EQ(Evaluate(m_context, "registration subnet address of client"), "192.168.1.0");
  EXPECT_EQ(Evaluate(m_context, "registration cidr address of client"), "192.168.1.77/24");
  EXPECT_EQ(Evaluate(m_context, "wake on lan cidr subnet"), "192.168.1.0/24");
  // Eight groups go in and six come out: the answer stops after 17 characters, the length of a
  // six-byte address with its colons.
  m_context.macAddress = "00:11:22:33:44:55:66:77";
  EXPECT_EQ(Evaluate(m_context, "registration mac address of client"), "00:11:22:33:44:55");
  // The CIDR string has a limit as well: of 70 characters the first 68 are returned.
  m_context.cidrString = std::string(70, '1');
  EXPECT_EQ(Evaluate(m_context, "wake on lan subnet cidr string"), std::string(68, '1'));
}

TEST_F(ClientInspectorsTest, CharacterSetsComeFromTheTableOrTheStringLayer) {
  // The deployment and the vkf phrase both read contentSet, so this one value must show up in two
  // answers.
  m_context.tables.contentSet = "windows-1252";
  m_context.tables.localSet = "UTF-8";
  // An empty report set means no value. Unlike the local and vkf names, it has no name from the
  // string layer to fall back on.
  m_context.tables.reportSet = "";
  m_context.tables.ianaSets = {"UTF-8", "windows-1252"};
  m_context.tables.plugins = {"one", "two"};
  EXPECT_EQ(Evaluate(m_context, "deployment character set of client"), "windows-1252");
  EXPECT_EQ(Evaluate(m_context, "vkf character set of client"), "windows-1252");
  EXPECT_EQ(Evaluate(m_context, "local character set of client"), "UTF-8");
  EXPECT_EQ(Evaluate(m_context, "report character set of client"), "!NoSuchObject");
  EXPECT_EQ(Evaluate(m_context, "character sets of client"), "UTF-8|windows-1252");
  EXPECT_EQ(Evaluate(m_context, "banned prefetch plugins of client"), "one|two");
  m_context.tables.reportSet = "ISO-8859-1";
  EXPECT_EQ(Evaluate(m_context, "report character set of client"), "ISO-8859-1");

  // An empty entry and a host without the table fall back to the string layer's names.
  m_context.contentSetName = nullptr;
  std::string const vkf = GetVKFEncodingName();
  EXPECT_EQ(Evaluate(m_context, "vkf character set of client"), vkf);
  BareContext const bare;
  EXPECT_EQ(Evaluate(bare, "local character set of client"), GetLocalEncodingName());
  // The report set and the list of character sets exist only in the table, so a host without it
  // fails with NoInspectorContext where the local set above still has an answer.
  EXPECT_EQ(Evaluate(bare, "report character set of client"), "!NoInspectorContext");
  EXPECT_EQ(Evaluate(bare, "number of character sets of client"), "!NoInspectorContext");
}

TEST_F(ClientInspectorsTest, ClientCryptographyHasAValueOnceTheStateIsKnown) {
  // While reportEncryptionKnown is false the object does not exist at all, so none of its
  // properties can be asked for.
  EXPECT_EQ(Evaluate(m_context, "exists client cryptography"), "False");
  m_context.fips.reportEncryptionKnown = true;
  m_context.fips.encryptReport = true;
  m_context.fips.desiredEncryptReport = true;
  EXPECT_EQ(Evaluate(m_context, "encrypt report of client cryptography"), "True");
  EXPECT_EQ(Evaluate(m_context, "desired encrypt report of client cryptography"), "True");
  // The message is still empty here, and an empty message is reported as no value instead of as an
  // empty text.
  EXPECT_EQ(Evaluate(m_context, "encrypt report failure message of client cryptography"), "!NoSuchObject");
  m_context.fips.encryptReport = false;
  m_context.fips.reportEncryptionFailureMessage = "Failing to load encryption certificate from masthead.";
  EXPECT_EQ(Evaluate(m_context, "encrypt report of client cryptography"), "False");
  EXPECT_EQ(Evaluate(m_context, "encrypt report failure message of client cryptography"),
            "Failing to load encryption certificate from masthead.");
  BareContext const bare;
  // A missing interface makes the object absent, so "exists" answers "False" and does not fail.
  EXPECT_EQ(Evaluate(bare, "exists client cryptography"), "False");
}

TEST_F(ClientInspectorsTest, AuthenticatingAndFoldersComeFromTheirInterfaces) {
  m_context.authenticating = true;
  EXPECT_EQ(Evaluate(m_context, "authenticating of client"), "True");
  EXPECT_EQ(Evaluate(m_context, "pathname of data folder of client"), "/usr");
  EXPECT_EQ(Evaluate(m_context, "pathname of storage folder of client"), "/usr");
  EXPECT_EQ(Evaluate(m_context, "pathname of client"), "/usr/lib");
  // These phrases depend on the agent's interfaces, and without them each must report
  // NoInspectorContext, which tells "cannot be known on this host" from "has no value".
  BareContext const bare;
  EXPECT_EQ(Evaluate(bare, "authenticating of client"), "!NoInspectorContext");
  EXPECT_EQ(Evaluate(bare, "upload progress of client"), "!NoInspectorContext");
  EXPECT_EQ(Evaluate(bare, "registration address of client"), "!NoInspectorContext");
}

// The short name is the login name and the long one comes from the account's descriptive field.
// Both follow the effective user, so the expected values are taken from the same user database at
// run time and the test works under any account that has an entry.
TEST(ClientName, NamesTheAccountTheProcessRunsAs) {
  passwd const* const account = ::getpwuid(::geteuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(ClientName(true), account->pw_name);
  std::string gecos = account->pw_gecos ? account->pw_gecos : "";
  // Only the part before the first comma is the full name. Without a comma find returns npos and
  // substr keeps the whole text.
  gecos = gecos.substr(0, gecos.find(','));
  // An account with no full name falls back to its login name, so the long form is not empty.
  EXPECT_EQ(ClientName(false), gecos.empty() ? std::string(account->pw_name) : gecos);
  BareContext const bare;
  EXPECT_EQ(Evaluate(bare, "short name of process owner of client"), account->pw_name);
  EXPECT_EQ(Evaluate(bare, "process owner of client as string = name of process owner of client"), "True");
}

// Moves the system root to a fresh temporary folder, so that the preferences file is looked up
// there and the machine's own settings cannot influence the result. The root is process-wide
// state: TearDown must set it back, or later tests would resolve paths in a deleted folder.
class BrandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-brand-XXXXXX");
    // mkdtemp overwrites the trailing X characters in place, so it needs the string's writable
    // buffer, and the final path may be copied to m_root only after the call.
    char* const folder = folderPath.data();
    ASSERT_NE(::mkdtemp(folder), nullptr);
    m_root = folder;
    SystemRoot::Reset(m_root);
    std::filesystem::create_directories(m_root + "/Library/Preferences");
  }
  void TearDown() override {
    SystemRoot::Reset("");
    // With an error code remove_all reports failure without throwing, so a leftover folder does
    // not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  void WritePreferences(std::string const& text) {
    // Opening truncates, so each call replaces the previous file. The temporary stream is
    // destroyed at the end of the statement, which flushes and closes the file before ClientBrand
    // reads it.
    std::ofstream(m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist") << text;
  }

  std::string m_root;
};

// Wraps a body in the XML property list envelope, so that a case differs from the others only in
// the part under test.
std::string Plist(std::string const& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

TEST_F(BrandTest, ReadsTheBrandOfThePreferencesFileElseTheCompanyName) {
  // No preferences file has been written yet, so this covers the missing file.
  EXPECT_EQ(ClientBrand(), "Zelnor");
  struct Case {
    std::string file;
    char const* brand;
  };
  // Only a dictionary at the top level with a string under Brand changes the name. A missing key,
  // a number as its value, an array as the root and text that does not parse all give the company
  // name, and none of them may throw.
  Case const cases[] = {
      {Plist("<dict><key>Brand</key><string>Acme Endpoint</string></dict>"), "Acme Endpoint"},
      {Plist("<dict><key>Other</key><string>x</string></dict>"), "Zelnor"},
      {Plist("<dict><key>Brand</key><integer>4</integer></dict>"), "Zelnor"},
      {Plist("<array><string>Brand</string></array>"), "Zelnor"},
      {"not a property list", "Zelnor"},
  };
  for (Case const& c : cases) {
    WritePreferences(c.file);
    EXPECT_EQ(ClientBrand(), c.brand) << c.file;
  }
  BareContext const bare;
  // The loop left the unparsable file behind, so the good one is written again. That the phrase
  // now sees it also shows that the fallback brand was not kept from the earlier calls.
  WritePreferences(cases[0].file);
  EXPECT_EQ(Evaluate(bare, "brand of client"), "Acme Endpoint");
}

TEST_F(BrandTest, ALinkInPlaceOfThePreferencesFileIsNotFollowed) {
  // The target is a valid file with a brand of its own. If the link were followed the answer would
  // be "Other", so the company name proves that it was not.
  std::ofstream(m_root + "/elsewhere.plist") << Plist("<dict><key>Brand</key><string>Other</string></dict>");
  std::filesystem::create_symlink(m_root + "/elsewhere.plist",
                                  m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist");
  EXPECT_EQ(ClientBrand(), "Zelnor");
}

TEST(ClientBuildTarget, NamesTheOldestSystemAndTheProcessor) {
  EXPECT_EQ(ClientBuildTarget(), "OSX 1100.0 x86_64");
}

// Keys are matched with their exact case: "ModuleName" and "Version" are found while "modulename"
// and "version" throw. A key that is present with an empty value, such as SpecialBuild, returns
// the empty text and must not be mistaken for an unknown key.
TEST(VersionResource, HoldsFifteenKeysAndRefusesOthers) {
  EXPECT_EQ(VersionStringResource::versionMap.size(), 15u);
  EXPECT_EQ(GetResourceProperty("ModuleName"), "HostApplication");
  EXPECT_EQ(GetResourceProperty("ProductName"), "ZLNClient");
  EXPECT_EQ(GetResourceProperty("FileDescription"), "Zelnor ZLNClient Application");
  EXPECT_EQ(GetResourceProperty("ProductVersion"), GetResourceProperty("Version"));
  EXPECT_EQ(GetResourceProperty("SpecialBuild"), "");
  EXPECT_THROW(GetResourceProperty("modulename"), ResourceError);
  EXPECT_THROW(GetResourceProperty("version"), ResourceError);
}

// A host that carries one inspector library.
class OneLibraryContext : public BareContext, public InspectorLibraryContext {
 public:
  // Installs the two lookups, by name and by position. Both return null for anything but the one
  // library, and with position 0 as the only hit "names of modules" lists a single name.
  OneLibraryContext() {
    find = [](char const* bytes, unsigned length) -> std::string const* {
      // The name arrives as bytes with a length, so it is compared as a string_view and needs no
      // terminating zero.
      return std::string_view(bytes, length) == Library() ? &Library() : nullptr;
    };
    findByNumber = [](unsigned index) -> std::string const* { return index == 0 ? &Library() : nullptr; };
  }
  static std::string const& Library() {
    // The lookups give out a pointer to this string, so it has to outlive the call; a local
    // without static would leave them dangling.
    static std::string const name = "agent-inspectors";
    return name;
  }
};

TEST(VersionResource, TheModuleAttributesReadItOnceTheAgentsPhrasesAreKept) {
  // Registering the agent's phrases installs the table, as the agent and the query tool do.
  OneLibraryContext const context;
  struct Case {
    std::string question;
    std::string answer;
  };
  // A module is found by its library name, "agent-inspectors", but its own name is the table's
  // ModuleName, "HostApplication". An unknown key, which makes GetResourceProperty throw
  // ResourceError, comes out of the phrase as NoSuchObject, while the empty SpecialBuild is a
  // proper answer.
  Case const cases[] = {
      {"names of modules", "HostApplication"},
      {"version string \"CompanyName\" of module \"agent-inspectors\"", "Zelnor"},
      {"version string \"SpecialBuild\" of module \"agent-inspectors\"", ""},
      {"version string \"companyname\" of module \"agent-inspectors\"", "!NoSuchObject"},
      {std::string("version of module \"agent-inspectors\" = version \"") + kClientVersionText + "\"", "True"},
  };
  for (Case const& c : cases) EXPECT_EQ(Evaluate(context, c.question), c.answer) << c.question;
}

}  // namespace client_inspectors_test
