/*
 * Builds scanner archives from small folders and files in a temporary tree and checks what lands
 * in the upload buffer: the file's name, its bytes, its unpacked members and its index. Most tests
 * write a source, change the shared configuration if needed, call Build for the digest name, then
 * unpack with Members and read the index that this left behind. A configuration change reaches the
 * manager through Configure, so that call has to come before the build. Other tests cover refused
 * builds, with their code, text and busy flag, and builds killed halfway in a child process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Client/Downloads/ArchiveStream/ReadArchive.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/PKCS7/PKCS7Envelope.h"
#include "Files/Containers/EncryptedContainer.h"
#include "Files/FileIO.h"
#include "tests/Client/Reports/Archives/ArchiveTestFixture.h"
#include "tests/Client/Uploads/Scanner/QueuedLogLines.h"
#include "tests/Client/Uploads/Scanner/ScannerTestFixture.h"
#include "tests/OpenSSLTool.h"
#include "tests/Shared/Portable/Files/Containers/TestCertificates.h"

namespace scanner_archive_test {

namespace fs = std::filesystem;
using archive_manager_test::Names;
using archive_manager_test::ReadAll;
using archive_manager_test::Sha256Hex;
using archive_manager_test::WriteAll;

// One refused build. The name both selects the preparation in the test body and becomes part of
// the test's name; the text is the whole message or, for most source errors, the part that follows
// the path.
struct Refusal {
  char const* name;
  int code;
  char const* text;
};
// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(Refusal const& refusal, std::ostream* out) { *out << refusal.name; }

// Adds certificates, an envelope service and a configuration to the scanner fixture. Tests change
// the configuration and credentials members and then call Configure; until then the manager works
// with what it was given before.
class ScannerArchive : public zln_test::ScannerFixture {
 protected:
  // The key pairs are made once for the suite and shared by its tests, which take copies or
  // references and leave the originals as they are.
  static void SetUpTestSuite() {
    s_signer = zln_test::MakeTestCredentials("scanner signer", 51);
    s_recipient = zln_test::MakeTestCredentials("deployment", 52, true);
  }
  void SetUp() override {
    ScannerFixture::SetUp();
    InstallPKCS7EnvelopeService();
    // The loader stands in for the masthead's certificate: it hands out a fresh copy when the
    // certificate flag is set and an empty pointer otherwise. It reads the flag at each call, so a
    // test can set it after SetUp.
    manager->SetCertificateLoader([this](FileLocation const&) {
      ++loads;
      return certificate ? AutoX509(X509_dup(s_recipient.Certificate())) : AutoX509();
    });
    configuration.uniqueId = 4711;
    manager->Configure(configuration, ClientAuthenticationCredentials{});
  }
  void TearDown() override {
    // The manager goes first, while the envelope service it may use is still installed and the
    // members that its loader captured are still alive.
    manager.reset();
    InstallEnvelopeService(nullptr);
    ScannerFixture::TearDown();
  }
  void Configure() { manager->Configure(configuration, credentials); }
  void Sign() {
    credentials.certificate = AutoX509(X509_dup(s_signer.Certificate()));
    // The certificate is duplicated but the key is shared. The extra reference pays for the one
    // the new owner gives back, so that the suite's key survives the end of the test.
    EVP_PKEY_up_ref(s_signer.PrivateKey());
    credentials.privateKey = AutoEVP_PKEY(s_signer.PrivateKey());
    // Both flags are needed for a signed index: the server must be able to take it and the agent
    // must have its own certificate. Clearing either one gives a clear index.
    configuration.isAuthenticationCompatible = true;
    configuration.haveAuthenticationCertificate = true;
    Configure();
  }
  // Returns the archive's file name, which is the hex digest of its bytes. The set name shows up
  // in the index as "FileSet-fs" and the last argument as its AppDir line.
  std::string Build(fs::path const& source, bool transient = false, std::string const& set = "fs") {
    FileName const name = manager->BuildAndSendScannerArchive(FileLocation(UTF8Ref(source.string())), set, transient,
                                                              "/opt/a");
    return std::string(AsStringView(name.Ref()));
  }
  // A kept archive lies directly in the buffer's sha256 folder; a transient one lies two levels
  // deeper, in the Scanner folder's own sha256 folder.
  fs::path Placed(std::string const& hex, bool transient = false) const {
    return transient ? upload / "sha256/Scanner/sha256" / hex : upload / "sha256" / hex;
  }
  // The members of a clear archive, unpacked.
  std::vector<std::string> Members(fs::path const& archive) {
    fs::path const out = fs::path(m_root) / "unpacked";
    // Emptied before each use, so that members of an archive unpacked earlier in the same test do
    // not show up in the list.
    fs::remove_all(out);
    fs::create_directories(out);
    ReadArchive(FileLocation(UTF8Ref(archive.string())), FileLocation(UTF8Ref(out.string())), 1 << 24);
    return Names(out);
  }
  // Reads what the last call of Members unpacked, so Members has to run first for the archive in
  // question.
  std::string UnpackedIndex() { return ReadAll(fs::path(m_root) / "unpacked/Index.txt"); }
  // Reading drains the queue: a second call returns just the lines logged since the first. Tests
  // also use this to discard lines they do not care about.
  std::vector<std::string> Logs() { return zln_test::QueuedLogLines(queue); }

  static inline EncryptionCredentials s_signer;
  static inline EncryptionCredentials s_recipient;
  ScannerConfiguration configuration;
  ClientAuthenticationCredentials credentials;
  // False means that the loader finds no certificate; only the sealing test sets it.
  bool certificate = false;
  // Counts the loader's calls, which shows whether a build looked for a certificate at all.
  int loads = 0;
};

TEST_F(ScannerArchive, FolderBecomesAnArchiveUnderItsDigestWithOnePartPerDirectFile) {
  WriteAll(tree / "set/b.txt", "bravo");
  WriteAll(tree / "set/a.txt", "alpha!");
  // Neither the subfolder with its file nor the symbolic link below may become a member, although
  // the link points to a file that does.
  WriteAll(tree / "set/sub/deep", "not taken");
  fs::create_symlink(tree / "set/a.txt", tree / "set/link");
  Set("_ZLNClient_ArchiveManager_KeepFileSet-keep", "7");
  // Three setting names that must not reach the index: one with a leading underscore, one with a
  // slash and one whose part after the dash is 101 characters long. The setting "keep" above is
  // the accepted counterpart.
  Set("_ZLNClient_ArchiveManager_KeepFileSet-_x", "1");
  Set("_ZLNClient_ArchiveManager_KeepFileSet-a/b", "1");
  Set("_ZLNClient_ArchiveManager_KeepFileSet-" + std::string(101, 'k'), "1");
  std::string const hex = Build(tree / "set");
  ASSERT_TRUE(fs::is_regular_file(Placed(hex))) << hex;
  EXPECT_EQ(Sha256Hex(ReadAll(Placed(hex))), hex);
  EXPECT_EQ(ReadAll(Placed(hex)).substr(0, 7), "##SC001");
  // The exact list also proves that no working file or second archive stayed in the folder.
  EXPECT_EQ(Names(upload / "sha256"), (std::vector<std::string>{hex}));
  EXPECT_EQ(Members(Placed(hex)), (std::vector<std::string>{"Index.txt", "a.txt", "b.txt"}));
  std::string const index = UnpackedIndex();
  // The head is compared up to "Date: ", since the time after it differs from run to run.
  // Archive-Size is the sum of the members' sizes: 6 bytes of "alpha!" and 5 of "bravo" give 11.
  std::string const head = "MIME-Version: 1.0\r\nContent-Type: multipart/x-directory2; boundary=\"===\"\r\n"
                           "Unique-ID: 4711\r\nArchive-Size: 11\r\nArchive-Source: 1\r\nAppDir: /opt/a\r\n"
                           "SendAll: 1\r\nDate: ";
  EXPECT_EQ(index.substr(0, head.size()), head) << index;
  // The blank line and the first boundary belong to the searched text, which shows that the keep
  // line is the last header and that no rejected setting follows it.
  EXPECT_NE(index.find("\r\nFileSet-fs: " + (tree / "set").string() + "\r\nKeepFileSet-keep: 7\r\n\r\n--==="),
            std::string::npos)
      << index;
  EXPECT_EQ(index.find("KeepFileSet-_x"), std::string::npos);
  EXPECT_EQ(index.find("KeepFileSet-a/b"), std::string::npos);
  EXPECT_EQ(index.find("KeepFileSet-kkk"), std::string::npos);
  // The files were written as b, then a, yet the index must list a first: the order comes from the
  // names, not from the time of writing.
  std::size_t const a = index.find("NAME: a.txt\r\n");
  std::size_t const b = index.find("NAME: b.txt\r\n");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_NE(index.find("SIZE: 6\r\nTYPE: FILE\r\nHASHINFO: sha256," + Sha256Hex("alpha!") + "\r\nMODIFIED: "),
            std::string::npos);
  EXPECT_NE(index.find("HASHINFO: sha256," + Sha256Hex("bravo") + "\r\n"), std::string::npos);
  EXPECT_EQ(index.find("deep"), std::string::npos);
  EXPECT_EQ(index.find("NAME: link"), std::string::npos);
  // The closing boundary with its line ends is 11 characters long, so nothing may follow it.
  EXPECT_EQ(index.substr(index.size() - 11), "\r\n--===--\r\n");
  // The working files are gone; the log names the archive.
  EXPECT_TRUE(Names(global / "Scanner").empty());
  EXPECT_EQ(Logs(), (std::vector<std::string>{"ScannerManager: archived " + hex}));
}

TEST_F(ScannerArchive, TransientArchiveGoesToTheScannerFolderWithoutKeepLines) {
  WriteAll(tree / "one.bin", "payload");
  Set("_ZLNClient_ArchiveManager_KeepFileSet-keep", "7");
  std::string const hex = Build(tree / "one.bin", true);
  ASSERT_TRUE(fs::is_regular_file(Placed(hex, true)));
  // A transient archive must not appear among the kept ones as well.
  EXPECT_FALSE(fs::exists(upload / "sha256" / hex));
  EXPECT_EQ(Sha256Hex(ReadAll(Placed(hex, true))), hex);
  EXPECT_EQ(Members(Placed(hex, true)), (std::vector<std::string>{"Index.txt", "one.bin"}));
  std::string const index = UnpackedIndex();
  EXPECT_NE(index.find("Archive-Source: 2\r\n"), std::string::npos);
  // Here the blank line follows the FileSet line directly: the keep setting exists but is left out
  // of a transient archive. A single file as source gives the same layout as a folder with one
  // file.
  EXPECT_NE(index.find("FileSet-fs: " + (tree / "one.bin").string() + "\r\n\r\n--==="), std::string::npos);
  EXPECT_EQ(index.find("KeepFileSet-"), std::string::npos);
}

TEST_F(ScannerArchive, EmptyFolderGivesAnIndexWithoutParts) {
  // The subfolder is there to show that a folder does not count as a member, so the archive is as
  // good as empty.
  fs::create_directories(tree / "empty/sub");
  std::string const hex = Build(tree / "empty");
  EXPECT_EQ(Members(Placed(hex)), (std::vector<std::string>{"Index.txt"}));
  std::string const index = UnpackedIndex();
  EXPECT_NE(index.find("Archive-Size: 0\r\n"), std::string::npos);
  // With no parts, the closing boundary follows the blank line after the headers at once; these
  // are the last 13 characters.
  EXPECT_EQ(index.substr(index.size() - 13), "\r\n\r\n--===--\r\n");
}

TEST_F(ScannerArchive, SignedIndexVerifiesUnderTheAgentsCertificate) {
  WriteAll(tree / "set/a", "alpha");
  // This also configures the manager, so the build below already signs.
  Sign();
  // Signed with the first allowed signature digest.
  AllowableHashAlgorithms::The().SetAlgorithms({"sha256"}, {"sha384", "sha256"}, false);
  std::string const hex = Build(tree / "set");
  // The list is shared by the whole process, so it is put back before the rest of this test and
  // later tests build archives.
  AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
  Members(Placed(hex));
  std::string const signedIndex = UnpackedIndex();
  EXPECT_NE(signedIndex.find("multipart/signed"), std::string::npos);
  // The second list names sha384 first, and that is the digest the signature must announce. The
  // members' HASHINFO lines still use sha256, as checked further down.
  EXPECT_NE(signedIndex.find("; micalg=sha384; "), std::string::npos) << signedIndex.substr(0, 200);
  WriteAll(fs::path(m_root) / "signer.pem", zln_test::CredentialsPEM(s_signer));
  // The signer's certificate serves as the trust anchor, and "-purpose any" lifts the check for an
  // e-mail certificate. On success openssl writes the signed content, which must be the plain
  // index; on failure the text "refused" makes the checks below fail readably.
  std::string const verified =
      zln_test::RunOpenSSL({"smime", "-verify", "-purpose", "any", "-CAfile", m_root + "/signer.pem", "-in",
                            m_root + "/unpacked/Index.txt"},
                           m_root + "/verified.txt")
          .value_or("refused");
  EXPECT_EQ(verified.rfind("MIME-Version: 1.0\r\n", 0), 0u) << verified;
  EXPECT_NE(verified.find("Archive-Source: 1\r\n"), std::string::npos);
  EXPECT_NE(verified.find("HASHINFO: sha256," + Sha256Hex("alpha") + "\r\n"), std::string::npos);
  // Without the server's gate the index stays clear.
  configuration.isAuthenticationCompatible = false;
  Configure();
  Members(Placed(Build(tree / "set")));
  EXPECT_EQ(UnpackedIndex().rfind("MIME-Version: 1.0\r\nContent-Type: multipart/x-directory2", 0), 0u);
  // Nor without a certificate of the agent's own.
  configuration.isAuthenticationCompatible = true;
  configuration.haveAuthenticationCertificate = false;
  Configure();
  Members(Placed(Build(tree / "set")));
  EXPECT_EQ(UnpackedIndex().rfind("MIME-Version: 1.0\r\nContent-Type: multipart/x-directory2", 0), 0u);
}

TEST_F(ScannerArchive, RequiredEncryptionSealsTheArchiveForTheMastheadCertificate) {
  WriteAll(tree / "set/a", "alpha");
  // In these tests 0 requires encryption, 1 makes it optional, and 2 lets a build pass without a
  // certificate.
  configuration.reportEncryption = 0;
  configuration.isEncryptionCompatible = true;
  Configure();
  certificate = true;
  std::string const hex = Build(tree / "set");
  std::string const sealed = ReadAll(Placed(hex));
  // A sealed archive starts with "##SE001", a clear one with "##SC001".
  EXPECT_EQ(sealed.substr(0, 7), "##SE001");
  // The name is the digest of the sealed bytes as they lie on disk, not of the archive inside
  // them.
  EXPECT_EQ(Sha256Hex(sealed), hex);
  // Opened with the deployment's key, the container holds the compressed archive.
  FileReadingPath input;
  input.OpenRegularFile(FileLocation(UTF8Ref(Placed(hex).string())));
  FileReader reader;
  reader.Start(input, 0, input.LengthAtOpen());
  EncryptedFileReader decrypt;
  std::vector<EncryptionCredentials> keys{s_recipient};
  // The returned reader pulls its data through the file reader, so input, reader and decrypt must
  // all outlive the loop below.
  DataReader& plain = decrypt(keys, reader);
  fs::path const opened = fs::path(m_root) / "opened";
  {
    FileWritingPath output(FileLocation(UTF8Ref(opened.string())), FileWritingPath::OpenNewFile{});
    FileWriter writer(output, 0);
    unsigned char chunk[4096];
    for (;;) {
      // A new buffer over the same chunk for each round, so that every read starts with an empty
      // one. A round that fills nothing marks the end of the data.
      Buffer buffer(Data(chunk, chunk + sizeof chunk));
      plain >> buffer;
      if (buffer.FilledLength() == 0) break;
      writer << buffer.Filled();
    }
    // Closed here because the opened file is read again by its path right after this block.
    output.Close();
  }
  // Once decrypted, the content unpacks like any clear archive.
  EXPECT_EQ(Members(opened), (std::vector<std::string>{"Index.txt", "a"}));
  EXPECT_EQ(Logs(), (std::vector<std::string>{"Encryption: archive transit is encrypted.",
                                              "ScannerManager: archived " + hex}));
}

TEST_F(ScannerArchive, OptionalEncryptionWithoutCertificateIsClearAndToldOnce) {
  WriteAll(tree / "set/a", "alpha");
  configuration.reportEncryption = 1;
  configuration.isEncryptionCompatible = true;
  Configure();
  std::string const first = Build(tree / "set");
  EXPECT_EQ(ReadAll(Placed(first)).substr(0, 7), "##SC001");
  // A further member gives the second build other bytes, so it gets its own name and is a separate
  // archive.
  WriteAll(tree / "set/b", "more");
  std::string const second = Build(tree / "set");
  EXPECT_EQ(ReadAll(Placed(second)).substr(0, 7), "##SC001");
  // The certificate is looked for at each build, even though its absence is reported just once.
  EXPECT_EQ(loads, 2);
  std::vector<std::string> const logs = Logs();
  int told = 0;
  for (std::string const& line : logs)
    told += line == "Encryption: optional encryption with no certificate; archive transit in the clear.";
  // Once per process: no earlier test of this program asks for optional encryption.
  EXPECT_EQ(told, 1);
  EXPECT_EQ(logs.back(), "ScannerManager: archived " + second);
  // Optional with a server that cannot decrypt: no certificate is looked for.
  configuration.isEncryptionCompatible = false;
  Configure();
  Build(tree / "set");
  // Still two after three builds: the last one did not call the loader.
  EXPECT_EQ(loads, 2);
}

// Each case runs with its own SetUp and TearDown, so a pipe, link or stop flag from one case does
// not reach the next.
class ScannerArchiveRefusal : public ScannerArchive, public ::testing::WithParamInterface<Refusal> {};

// The case's name selects what is prepared, then the refused build is checked for code, text and
// what it leaves behind. For source errors the expected text is put together here, as the path is
// known only at run time.
TEST_P(ScannerArchiveRefusal, AnswersTheCodeAndTextAndClearsTheBusyFlag) {
  Refusal const& refusal = GetParam();
  std::string const name = refusal.name;
  WriteAll(tree / "set/a", "alpha");
  fs::path source = tree / "set";
  std::string text = refusal.text;
  if (name == "missing") {
    source = tree / "nothing";
    text = "sourceLocation " + source.string() + text;
  } else if (name == "relative") {
    source = "set";
    text = "sourceLocation set" + text;
  } else if (name == "nul") {
    // The length 7 keeps the NUL and the "/a" after it in the string; without it the literal would
    // end at "/set", which is an existing folder, and the build would succeed.
    source = tree.string() + std::string("/set\0/a", 7);
    // The message is a C string: it ends at the NUL.
    text = "sourceLocation " + (tree / "set").string();
  } else if (name == "fifo") {
    source = tree / "pipe";
    ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    text = "sourceLocation " + source.string() + text;
  } else if (name == "link") {
    source = tree / "link";
    // The target is a proper source folder, so this refusal shows that a link given as the source
    // is not followed.
    fs::create_directory_symlink(tree / "set", source);
    text = "sourceLocation " + source.string() + text;
  } else if (name == "not compatible") {
    configuration.reportEncryption = 0;
    Configure();
  } else if (name == "no certificate") {
    // The certificate flag stays false, so the server could decrypt but the loader comes back
    // empty.
    configuration.reportEncryption = 0;
    configuration.isEncryptionCompatible = true;
    Configure();
  } else if (name == "stopping") {
    stop = true;
  }
  try {
    Build(source);
    ADD_FAILURE() << "no refusal";
  } catch (ScannerManagerException const& failure) {
    EXPECT_EQ(failure.Code(), refusal.code);
    EXPECT_EQ(std::string(failure.what()), text);
  }
  // The flag must be released on the way out of a failed build too, or every later build would be
  // refused as busy.
  EXPECT_FALSE(manager->Busy().load());
  EXPECT_TRUE(Names(upload / "sha256").empty());
  // A failed build does not delay the next one.
  ScannerPacing pacing;
  // A cool-down of one minute is set after the failure. Had the refused build counted as a start
  // of that period, the build at the end would be refused with code 2.
  pacing.coolDown = 60000;
  manager->SetCPUBadgetParams(pacing);
  stop = false;
  configuration.reportEncryption = 2;
  Configure();
  EXPECT_NO_THROW(Build(tree / "set"));
}

// Code 1 stands for a source that cannot be used, 3 for encryption that is required but not
// possible, and 4 for a stop request.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerArchiveRefusal,
    ::testing::Values(Refusal{"missing", 1, " does not exist."}, Refusal{"relative", 1, " does not exist."},
                      Refusal{"nul", 1, " does not exist."},
                      Refusal{"fifo", 1, " not recognized as file or directory."},
                      Refusal{"link", 1, " not recognized as file or directory."},
                      Refusal{"not compatible", 3,
                              "Not sending archive; encryption required and server is not compatible."},
                      Refusal{"no certificate", 3,
                              "Not sending archive; encryption required and encryption certificate could not be "
                              "loaded."},
                      Refusal{"stopping", 4, "ScannerManager aborted by ControlManager. Please try again later."}),
    [](auto const& info) {
      // GoogleTest accepts letters, digits and underscores in these names, so "not compatible"
      // becomes "not_compatible".
      std::string name = info.param.name;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST_F(ScannerArchive, BusyAndCoolDownRefuseWithCodeTwo) {
  WriteAll(tree / "set/a", "alpha");
  // Setting the flag by hand plays a build running at the same time, with no need for a second
  // thread.
  manager->Busy().store(true);
  try {
    Build(tree / "set");
    ADD_FAILURE() << "no refusal";
  } catch (ScannerManagerException const& failure) {
    EXPECT_EQ(failure.Code(), 2);
    EXPECT_STREQ(failure.what(),
                 "ScannerManager is currently processing another archive request. Please try again later.");
  }
  // The flag belongs to the build that set it.
  EXPECT_TRUE(manager->Busy().load());
  EXPECT_EQ(Logs(), (std::vector<std::string>{
                        "ScannerManager : Archive creation requested, but ScannerManager is busy with another request."}));
  manager->Busy().store(false);

  ScannerPacing pacing;
  pacing.coolDown = 60000;
  manager->SetCPUBadgetParams(pacing);
  Build(tree / "set");
  // Drops the line of the successful build, so that the empty queue checked below proves that a
  // cool-down refusal logs nothing.
  Logs();
  try {
    Build(tree / "set");
    ADD_FAILURE() << "no refusal";
  } catch (ScannerManagerException const& failure) {
    EXPECT_EQ(failure.Code(), 2);
    std::string const text = failure.what();
    std::string const start = "Cooldown of 60000 ms, please wait ";
    std::string const end = " ms before submitting a new archive.";
    ASSERT_EQ(text.substr(0, start.size()), start) << text;
    ASSERT_GT(text.size(), start.size() + end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    // The conversion stops at the first character that is not a digit: "59990 ms before..." gives
    // 59990. The lower limit leaves ten seconds for a slow machine between the two builds.
    long const remaining = std::stol(text.substr(start.size()));
    EXPECT_GT(remaining, 50000);
    EXPECT_LE(remaining, 60000);
  }
  EXPECT_TRUE(Logs().empty());
  EXPECT_FALSE(manager->Busy().load());
}

TEST_F(ScannerArchive, AFolderGivesNoMoreMembersThanTheBound) {
  for (char const* name : {"a", "b", "c"}) WriteAll(tree / "set" / name, name);
  // The bound counts the source's files and not Index.txt. Of three files the first two by name
  // are taken, and the build still succeeds.
  manager->SetMaxMembers(2);
  EXPECT_EQ(Members(Placed(Build(tree / "set"))), (std::vector<std::string>{"Index.txt", "a", "b"}));
}

TEST_F(ScannerArchive, TheUploadBufferPublishedAfterTheManagerIsFoundAtTheBuild) {
  WriteAll(tree / "set/a", "alpha");
  // The setting must be emptied before the new manager is made, so that the manager starts without
  // a known buffer folder.
  ASSERT_TRUE(MacintoshPlatform::SetSettingValueString("_ZLNClient_UploadManager_BufferDirectory", ""));
  manager = std::make_unique<ScannerManager>(queue, Global(), budget);
  // A new manager knows nothing of the earlier configuration, so it is passed in again.
  manager->Configure(configuration, ClientAuthenticationCredentials{});
  try {
    Build(tree / "set");
    ADD_FAILURE() << "no refusal";
  } catch (ScannerManagerException const& failure) {
    EXPECT_EQ(failure.Code(), 14);
    EXPECT_STREQ(failure.what(), "The upload buffer folder is not known yet.");
  }
  EXPECT_FALSE(manager->Busy().load());
  ASSERT_TRUE(MacintoshPlatform::SetSettingValueFileLocation("_ZLNClient_UploadManager_BufferDirectory",
                                                             FileLocation(UTF8Ref(upload.string()))));
  // The same manager now succeeds, which shows that the setting is read again at the build and not
  // just at construction.
  std::string const hex = Build(tree / "set", true);
  EXPECT_EQ(Sha256Hex(ReadAll(Placed(hex, true))), hex);
}

TEST_F(ScannerArchive, TheSameContentTwiceLeavesOneArchive) {
  WriteAll(tree / "set/a", "alpha");
  std::string first = Build(tree / "set");
  std::string second = Build(tree / "set");
  // The index carries the time in seconds: within one second both builds are the same bytes.
  for (int attempt = 0; attempt < 5 && first != second; ++attempt) {
    // Both builds are repeated as a pair. If the clock moved to the next second between them,
    // their dates and so their digests differ, and another pair is tried, five times at most.
    first = Build(tree / "set");
    second = Build(tree / "set");
  }
  ASSERT_EQ(first, second);
  EXPECT_EQ(Sha256Hex(ReadAll(Placed(first))), first);
  // The Scanner folder is skipped because it is a directory and not an archive.
  for (std::string const& name : Names(upload / "sha256"))
    if (name != "Scanner") { EXPECT_EQ(Sha256Hex(ReadAll(upload / "sha256" / name)), name); }
}

// A build killed at any moment never leaves a file under a digest name that is not the digest
// of its bytes.
TEST_F(ScannerArchive, AKilledBuildLeavesNoArchiveUnderAWrongName) {
  // Large members stretch the time spent reading, hashing and writing, which gives the kill more
  // places to land.
  WriteAll(tree / "set/a", std::string(200000, 'a'));
  WriteAll(tree / "set/b", std::string(100000, 'b'));
  // A fixed seed repeats the same series of delays in each run.
  std::mt19937 random(7);
  for (int round = 0; round < 30; ++round) {
    // New content in each round gives new digests, so an archive from an earlier round does not
    // hide a bad one from this round.
    WriteAll(tree / "set/c", std::to_string(round));
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child builds until it is killed and must not leave this loop, or it would go on
      // running the tests as a second process. That is why exceptions are swallowed as well.
      for (;;) {
        try {
          Build(tree / "set");
        } catch (...) {
        }
      }
    }
    // A delay from 0 to 39999 microseconds lets the kill hit different steps of a build, or the
    // gap between two builds.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    ::kill(child, SIGKILL);
    // Waiting reaps the child and makes sure that it is gone before the folder is checked.
    int status = 0;
    ::waitpid(child, &status, 0);
    // An early kill can come before the first build has made the folder.
    if (!fs::exists(upload / "sha256")) continue;
    for (auto const& item : fs::recursive_directory_iterator(upload / "sha256")) {
      if (!item.is_regular_file()) continue;
      std::string const name = item.path().filename().string();
      // A hex digest has no underscore, so such a name makes no promise about the bytes and may
      // belong to an unfinished file.
      if (name.front() == '_') continue;
      EXPECT_EQ(Sha256Hex(ReadAll(item.path())), name) << "round " << round;
    }
    manager->Busy().store(false);
  }
}

}  // namespace scanner_archive_test
