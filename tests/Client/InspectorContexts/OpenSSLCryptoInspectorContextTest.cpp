/*
 * Checks the digests that the crypto context makes of files and of memory: their text, which
 * inputs are refused, and how often a long digest asks whether to stop. The fixture initialises
 * the library once for the suite and gives each test a folder of its own, where Write makes the
 * files to hash. The tests about stopping pass a counting interrupter to the context by pointer,
 * then read its counter after the digest has returned or thrown. The last test reaches the same
 * digests through the general evaluation context.
 */
#include "Client/InspectorContexts/OpenSSLCryptoInspectorContext.h"

#include "Client/InspectorContexts/EvalContext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace openssl_crypto_inspector_context_test {

namespace fs = std::filesystem;

// Lets a number of questions pass, then stops the digest.
class CountingInterrupter : public InspectorInterrupter {
 public:
  explicit CountingInterrupter(int passes) : m_passes(passes) {}
  bool TooSoon() const override { return false; }
  void ThrowInterruptingEvent() const override {
    // The count goes up before the comparison, so a limit of 1 lets the first question pass (1 > 1
    // is false) and throws at the second. A limit of 0 throws at the first. The question that
    // throws is counted too.
    if (++asked > m_passes) throw InspectorInterruption();
  }
  // Mutable because the question is a const method, and the contexts hold the interrupter through
  // a pointer to const.
  mutable int asked = 0;

 private:
  int m_passes;
};

class OpenSSLCryptoInspectorContextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Other suites in the same program may have initialised the library already, and that happens
    // once per process.
    if (!IsOpenSSLInitialized()) InitializeOpenSSL(kFIPSOff, false);
  }
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/zln-digests-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_t = pattern;
  }
  void TearDown() override { fs::remove_all(m_t); }

  FileLocation Write(std::string const& name, std::string const& content) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a caller can hash it.
    std::ofstream(m_t + "/" + name, std::ios::binary) << content;
    return FileLocation(UTF8Ref(m_t + "/" + name));
  }

  std::string m_t;
};

// The digests expected for zero bytes and for the three bytes "abc", two hex digits to the byte.
struct DigestCase {
  HashAlgorithm::Type type;
  char const* empty;
  char const* abc;
};

TEST_F(OpenSSLCryptoInspectorContextTest, EachAlgorithmGivesItsLowerCaseDigest) {
  OpenSSLCryptoInspectorContext const context(nullptr);
  FileLocation const empty = Write("empty", "");
  FileLocation const abc = Write("abc", "abc");
  for (DigestCase const& c : {
           DigestCase{HashAlgorithm::MD5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
           DigestCase{HashAlgorithm::SHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
                      "a9993e364706816aba3e25717850c26c9cd0d89d"},
           DigestCase{HashAlgorithm::SHA224, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
                      "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
           DigestCase{HashAlgorithm::SHA256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
       }) {
    EXPECT_EQ(context.HashFile(empty, c.type), c.empty) << int(c.type);
    EXPECT_EQ(context.HashFile(abc, c.type), c.abc) << int(c.type);
    EXPECT_EQ(context.HashConstData(ConstData(std::string_view("abc")), c.type), c.abc) << int(c.type);
  }
  // Only the length is checked here: 384 bits are 48 bytes, so 96 hex digits, and 512 bits are 64
  // bytes, so 128.
  EXPECT_EQ(context.HashFile(empty, HashAlgorithm::SHA384).size(), 96u);
  EXPECT_EQ(context.HashFile(empty, HashAlgorithm::SHA512).size(), 128u);
  // Numbers on either side of the enumeration must be refused by an exception, for a file as well
  // as for data, even when the data is empty.
  EXPECT_THROW(context.HashFile(abc, HashAlgorithm::Type(6)), InvalidHashAlgorithm);
  EXPECT_THROW(context.HashFile(abc, HashAlgorithm::Type(-1)), InvalidHashAlgorithm);
  EXPECT_THROW(context.HashConstData(ConstData(), HashAlgorithm::Type(6)), InvalidHashAlgorithm);
  EXPECT_EQ(InvalidHashAlgorithm().Message().AsStringView(), "Invalid hash algorithm");
  EXPECT_EQ(InvalidHashFipsAlgorithm().Message().AsStringView(),
            "Hash algorithm not available in fips mode");
}

// A FIFO, a device or a folder is refused at once, before any read could wait or run on.
TEST_F(OpenSSLCryptoInspectorContextTest, OnlyRegularFilesAreRead) {
  OpenSSLCryptoInspectorContext const context(nullptr);
  ASSERT_EQ(::mkfifo((m_t + "/fifo").c_str(), 0600), 0);
  fs::create_directory(m_t + "/folder");
  // The link is made before its target, which works because a symbolic link stores just a path. It
  // must be hashed as the regular file it leads to.
  fs::create_symlink(m_t + "/abc", m_t + "/link");
  Write("abc", "abc");
  auto const started = std::chrono::steady_clock::now();
  // With no writer, a plain blocking open of the FIFO would wait, and /dev/zero never reaches an
  // end, so hashing either could hang the test.
  for (std::string const& path : {m_t + "/fifo", std::string("/dev/zero"), m_t + "/folder"}) {
    EXPECT_THROW(context.HashFile(FileLocation(UTF8Ref(path)), HashAlgorithm::SHA256), NotARegularFile) << path;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_THROW(context.HashFile(FileLocation(UTF8Ref(m_t + "/missing")), HashAlgorithm::SHA256), FileIOError);
  // A regular file whose read fails (one that takes writes only; as the superuser it opens).
  EXPECT_THROW(context.HashFile(FileLocation(UTF8Ref("/proc/self/clear_refs")), HashAlgorithm::SHA256), FileIOError);
  EXPECT_EQ(context.HashFile(FileLocation(UTF8Ref(m_t + "/link")), HashAlgorithm::MD5),
            "900150983cd24fb0d6963f7d28e17f72");
}

// The interrupter is asked after each piece: a file of two and a half pieces asks three times,
// and an interrupter that says stop ends the digest with its exception.
TEST_F(OpenSSLCryptoInspectorContextTest, TheInterrupterIsAskedBetweenPieces) {
  std::size_t const piece = OpenSSLCryptoInspectorContext::kFilePieceBytes;
  FileLocation const big = Write("big", std::string(piece * 2 + piece / 2, 'x'));
  {
    CountingInterrupter const patient(100);
    OpenSSLCryptoInspectorContext const context(&patient);
    EXPECT_EQ(context.HashFile(big, HashAlgorithm::SHA256).size(), 64u);
    EXPECT_EQ(patient.asked, 3);
  }
  // The question after the first piece passes and the one after the second throws, so the last
  // half piece adds no third question.
  CountingInterrupter const due(1);
  OpenSSLCryptoInspectorContext const context(&due);
  EXPECT_THROW(context.HashFile(big, HashAlgorithm::SHA256), InspectorInterruption);
  EXPECT_EQ(due.asked, 2);

  struct DataCase {
    std::size_t length;
    int asked;
  };
  // Data in memory is asked about once per 2048 bytes begun: 4097 bytes make pieces of 2048, 2048
  // and 1, so three questions, while empty data asks none.
  for (DataCase const& c : {DataCase{0, 0}, DataCase{2048, 1}, DataCase{4096, 2}, DataCase{4097, 3}}) {
    CountingInterrupter const counting(100);
    OpenSSLCryptoInspectorContext const data(&counting);
    std::string const bytes(c.length, 'y');
    (void)data.HashConstData(ConstData(std::string_view(bytes)), HashAlgorithm::SHA1);
    EXPECT_EQ(counting.asked, c.asked) << c.length;
  }
}

// The shared evaluation context offers the digests and asks its own interrupter.
TEST_F(OpenSSLCryptoInspectorContextTest, TheEvaluationContextOffersTheDigests) {
  FileLocation const big = Write("big", std::string(OpenSSLCryptoInspectorContext::kFilePieceBytes * 2, 'x'));
  // Given at construction, and set later, as a context that is its own interrupter does.
  struct LaterContext : EvalContext {
    // The base gets null first, because an object that is its own interrupter has no finished
    // pointer to hand over until its bases are built.
    explicit LaterContext(InspectorInterrupter const* interrupter) : EvalContext(nullptr) {
      SetInterrupter(interrupter);
    }
  };
  CountingInterrupter const due(0);
  EvalContext const given(&due);
  LaterContext const later(&due);
  // Both contexts share one interrupter. With a limit of 0 each question throws, so the count left
  // by the first context does not disturb the second.
  for (InspectorContext const* generic : {static_cast<InspectorContext const*>(&given),
                                          static_cast<InspectorContext const*>(&later)}) {
    // The digests are looked up from the general context type at run time; the null check must
    // stop the test before the pointer is used.
    auto const* crypto = dynamic_cast<CryptoInspectorContext const*>(generic);
    ASSERT_NE(crypto, nullptr);
    EXPECT_THROW(crypto->HashFile(big, HashAlgorithm::MD5), InspectorInterruption);
  }
}

}  // namespace openssl_crypto_inspector_context_test
