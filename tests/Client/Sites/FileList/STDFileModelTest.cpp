// The site file list model: items and their names, lists and their modes and look-ups, the
// transform and metadata records, and the stages that decode and encode published files.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Sites/FileList/FileListErrors.h"
#include "Client/Sites/FileList/STDFileDecoder.h"
#include "Client/Sites/FileList/STDFileEncoder.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/FileList/STDFileTransform.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Files/FileIO.h"
#include "Files/Containers/SymmetricCipher.h"

namespace std_file_model_test {

using Bytes = std::vector<unsigned char>;

STDFileItem Item(std::string const& type, std::string const& path, Instant modified = Instant(1000000),
                 std::uint64_t size = 3, std::vector<OpenSSLHashValue> digests = {}) {
  return STDFileItem(type, URL(UTF8Ref("http://relay/" + path)), path, modified, size, std::move(digests), ManyVersion{1},
                     ManyVersion{}, "");
}

std::string NameOf(STDFileItem const& item) {
  return std::string(reinterpret_cast<char const*>(item.Name().Ref().begin()), item.Name().Ref().SizeInUnits());
}

ConstData View(Bytes const& b) { return ConstData(b.data(), b.data() + b.size()); }

std::string Message(std::exception const& e) {
  auto const* pl = dynamic_cast<ExceptionPL const*>(&e);
  return pl ? std::string(reinterpret_cast<char const*>(pl->uwhat().begin()), pl->uwhat().SizeInUnits()) : e.what();
}

template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (std::exception const& e) {
    return Message(e);
  }
  return "no error";
}

class Collected : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override {
    bytes.clear();
    ended = false;
  }
  void Receive(ConstData data) override { bytes.insert(bytes.end(), data.begin(), data.end()); }
  void ReceiveEnd() override { ended = true; }
  Bytes bytes;
  bool ended = false;
};

// The bytes in pieces of three, so that stages see a stream rather than one block.
void Feed(DataReceiver& receiver, Bytes const& bytes) {
  receiver.Start();
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    receiver.Receive(ConstData(bytes.data() + i, bytes.data() + std::min(bytes.size(), i + 3)));
  }
  receiver.ReceiveEnd();
}

TEST(STDFileModelTest, NamePathsSplitAtTheLastSeparator) {
  struct Case {
    char const* type;
    char const* path;
    char const* name;
    char const* prefix;
    char const* filePath;
  } const cases[] = {
      {"NONCLIENTFILEPATH", "a/b/c.txt", "c.txt", "a/b/", "a/b/c.txt"},
      {"FILE", "a/b/c.txt", "c.txt", "", "c.txt"},
      {"NONCLIENTFILE", "a/b/c.txt", "c.txt", "", "c.txt"},
      {"NONCLIENTFILEPATH", "a\\b.txt", "b.txt", "a\\", "a\\b.txt"},
      {"FILE", "a\\b.txt", "b.txt", "", "b.txt"},
      {"FILE", "plain.txt", "plain.txt", "", "plain.txt"},
  };
  for (Case const& c : cases) {
    STDFileItem const item = Item(c.type, c.path);
    EXPECT_EQ(NameOf(item), c.name) << c.type << " " << c.path;
    EXPECT_EQ(item.FolderPrefix(), c.prefix) << c.type << " " << c.path;
    EXPECT_EQ(item.FilePath(), c.filePath) << c.type << " " << c.path;
  }
}

TEST(STDFileModelTest, TheListModeDecidesWhichKindsAreKept) {
  STDFileList agentOnly(1);
  STDFileList all(0);
  // One list takes copies, the other moved temporaries.
  for (char const* type : {"FILE", "NONCLIENTFILE", "NONCLIENTFILEPATH", "FILES"}) {
    STDFileItem const item = Item(type, "x");
    agentOnly.AddItem(item);
    all.AddItem(Item(type, "x"));
  }
  ASSERT_EQ(agentOnly.size(), 1u);
  EXPECT_EQ(agentOnly[0].Type(), "FILE");
  ASSERT_EQ(all.size(), 3u);
  STDFileList copies(0);
  for (char const* type : {"FILE", "NONCLIENTFILE", "FILES"}) {
    STDFileItem const item = Item(type, "x");
    copies.AddItem(item);
  }
  EXPECT_EQ(copies.size(), 2u);
  EXPECT_EQ(all[1].Type(), "NONCLIENTFILE");
  EXPECT_EQ(all[2].Type(), "NONCLIENTFILEPATH");
  EXPECT_TRUE(all.changed);
}

TEST(STDFileModelTest, AppendingBalancesTheBudgetOncePerKeptItem) {
  class Counting : public CpuBudget {
   public:
    void Balance() override { ++count; }
    int count = 0;
  } budget;
  STDFileList list(1, &budget);
  list.AddItem(Item("FILE", "a"));
  list.AddItem(Item("NONCLIENTFILE", "b"));
  list.AddItem(Item("FILE", "c"));
  EXPECT_EQ(budget.count, 2);
}

TEST(STDFileModelTest, ItemsCompareByTimeSizeDigestsNameAndPrefix) {
  OpenSSLHashValue const d1(ConstData(std::string_view("01234567890123456789")), NID_sha1);
  OpenSSLHashValue const d2(ConstData(std::string_view("x1234567890123456789")), NID_sha1);
  STDFileItem const base = Item("FILE", "Name.txt", Instant(1000000), 3, {d1});
  // A file time counts 1/65,536 seconds: 10 microseconds apart is one time.
  EXPECT_EQ(base, Item("FILE", "NAME.TXT", Instant(1000010), 3, {d1}));
  EXPECT_EQ(base, Item("NONCLIENTFILE", "name.txt", Instant(1000000), 3, {d1}));
  EXPECT_NE(base, Item("FILE", "Name.txt", Instant(2000000), 3, {d1}));
  EXPECT_NE(base, Item("FILE", "Name.txt", Instant(1000000), 4, {d1}));
  EXPECT_NE(base, Item("FILE", "Name.txt", Instant(1000000), 3, {d2}));
  EXPECT_NE(base, Item("FILE", "Name.txt", Instant(1000000), 3, {}));
  EXPECT_NE(base, Item("FILE", "Other.txt", Instant(1000000), 3, {d1}));
  EXPECT_NE(Item("NONCLIENTFILEPATH", "a/x"), Item("NONCLIENTFILEPATH", "b/x"));
  EXPECT_NE(Item("NONCLIENTFILEPATH", "a/x"), Item("NONCLIENTFILEPATH", "A/x"));
}

TEST(STDFileModelTest, LookUpsFindItemsByNameAndURL) {
  STDFileList list(0);
  for (char const* name : {"alpha", "Beta", "gamma"}) list.AddItem(Item("FILE", name));
  list.AddItem(Item("NONCLIENTFILEPATH", "dir/Beta"));
  ASSERT_NE(list.LookupByName(FileName(UTF8Ref("BETA"))), nullptr);
  EXPECT_EQ(NameOf(*list.LookupByName(FileName(UTF8Ref("BETA")))), "Beta");
  EXPECT_NE(list.LookupByName(FileName(UTF8Ref("ALPHA"))), nullptr);
  EXPECT_NE(list.LookupByName(FileName(UTF8Ref("Gamma"))), nullptr);
  EXPECT_EQ(list.LookupByName(FileName(UTF8Ref("delta"))), nullptr);
  EXPECT_EQ(list.FindByName(FileName(UTF8Ref("beta")), "dir/"), &list[3]);
  EXPECT_EQ(list.FindByName(FileName(UTF8Ref("beta")), ""), &list[1]);
  EXPECT_EQ(list.FindByName(FileName(UTF8Ref("beta")), "DIR/"), nullptr);
  EXPECT_EQ(list.FindByPreHAURL(URL(UTF8Ref("http://relay/gamma"))), &list[2]);
  EXPECT_EQ(list.FindByPreHAURL(URL(UTF8Ref("http://relay/none"))), nullptr);
  EXPECT_EQ(list.FindByPreHAURLName("alpha"), &list[0]);
  EXPECT_EQ(list.FindByPreHAURLName("Alpha"), nullptr);
}

TEST(STDFileModelTest, IndexingPastTheEndFails) {
  STDFileList list;
  list.AddItem(Item("FILE", "a"));
  list.changed = false;
  EXPECT_NO_THROW(list.Set(0));
  EXPECT_TRUE(list.changed);
  EXPECT_THROW(list[1], std::out_of_range);
  EXPECT_THROW(list.Set(1), IndexError);
  std::size_t seen = 0;
  for (STDFileLoop loop(list); loop.Unfinished(); ++loop) seen += NameOf(loop.Item()) == "a";
  EXPECT_EQ(seen, 1u);
}

TEST(STDFileModelTest, ResetClearsItemsAndHeaderValues) {
  STDFileList list;
  list.AddItem(Item("FILE", "a"));
  list.version = 3;
  list.relevance = "true";
  list.SetFullSiteURL(URL(UTF8Ref("http://relay/full")));
  list.hasActionSiteEpoch = true;
  list.changed = false;
  list.Reset();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.version, 0u);
  EXPECT_TRUE(list.relevance.empty());
  EXPECT_TRUE(list.fullSiteURL.empty());
  EXPECT_FALSE(list.hasActionSiteEpoch);
  EXPECT_TRUE(list.changed);
}

TEST(STDFileModelTest, TransformRecordsRoundTripAndRefuseDamage) {
  Bytes const iv(16, 7);
  Bytes const key(32, 9);
  for (STDFileTransform const& t :
       {STDFileTransform::Plain(), STDFileTransform::Compressed(), STDFileTransform::Encrypted(iv, key)}) {
    Bytes record = WriteSTDFileTransform(t);
    record.push_back(0xEE);
    ConstData input = View(record);
    EXPECT_EQ(ReadSTDFileTransform(input), t);
    EXPECT_EQ(input.size(), 1u);
  }
  Bytes tooShort{0, 2};
  tooShort.resize(2 + 47, 1);
  struct Case {
    Bytes record;
    std::string message;
  } const cases[] = {
      {tooShort, "Invalid agent-transform (encryption key size is too short)"},
      {{0, 3}, "Invalid agent-transform (unknown type)"},
      {{1, 0}, "Invalid agent-transform (incompatible version)"},
      {{}, "Invalid agent-transform (incompatible version)"},
      {{0}, "Invalid agent-transform (type is missing)"},
  };
  for (Case const& c : cases) {
    ConstData input = View(c.record);
    EXPECT_EQ(ErrorOf([&] { ReadSTDFileTransform(input); }), c.message);
  }
}

TEST(STDFileModelTest, MetadataRecordsRoundTripAndRefuseDamage) {
  OpenSSLHashValue const sha1(ConstData(std::string_view("01234567890123456789")), NID_sha1);
  OpenSSLHashValue const sha256(ConstData(std::string_view("0123456789012345678901234567890x")), NID_sha256);
  for (OpenSSLHashValue const& digest : {sha1, sha256}) {
    Bytes const record = WriteSTDFileMetadata(STDFileTransform::Compressed(), 0x0102030405060708ull, digest);
    EXPECT_EQ(record[0], digest.GetAlgorithm() == NID_sha1 ? 1 : 2);
    STDFileTransform t;
    std::uint64_t size = 0;
    std::vector<OpenSSLHashValue> digests{sha1, sha1};
    ReadSTDFileMetadata(View(record), t, size, digests);
    EXPECT_EQ(t.type, STDFileTransform::kCompressed);
    EXPECT_EQ(size, 0x0102030405060708ull);
    ASSERT_EQ(digests.size(), 1u);
    EXPECT_EQ(digests[0], digest);
  }
  Bytes const head{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  auto withTail = [&](std::string const& tail) {
    Bytes r = head;
    r.insert(r.end(), tail.begin(), tail.end());
    return r;
  };
  std::string const badFormat = "Invalid file-metadata (bad hash format))";
  struct Case {
    Bytes record;
    std::string message;
  } const cases[] = {
      {withTail("sha256"), badFormat},
      {withTail(":abc"), badFormat},
      {withTail("sha256:"), badFormat},
      // Longer than any digest: refused rather than kept as an empty value.
      {withTail("sha256:" + std::string(65, 'x')), badFormat},
      {{}, "Invalid file-metadata (missing version)"},
      {{3, 0, 0}, "Invalid file-metadata (incompatible version)"},
      {{1, 0, 0, 1, 2}, "Invalid file-metadata (file size is missing or invalid)"},
      {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 1, 2}, "Invalid file-metadata (file sha1 is missing or invalid)"},
      {{1, 0, 3}, "Invalid agent-transform (unknown type)"},
  };
  for (Case const& c : cases) {
    STDFileTransform t;
    std::uint64_t size = 0;
    std::vector<OpenSSLHashValue> digests;
    EXPECT_EQ(ErrorOf([&] { ReadSTDFileMetadata(View(c.record), t, size, digests); }), c.message);
  }
}

TEST(STDFileModelTest, DecryptOpensMetadataEncryptedWithOAEPAndAFailureKeepsIt) {
  AutoEVP_PKEY const key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048)));
  AutoEVP_PKEY const otherKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048)));
  ASSERT_TRUE(key.Get() && otherKey.Get());
  OpenSSLHashValue const sha256(ConstData(std::string_view("0123456789012345678901234567890x")), NID_sha256);
  STDFileTransform const transform = STDFileTransform::Encrypted(Bytes(16, 1), Bytes(32, 2));
  Bytes const record = WriteSTDFileMetadata(transform, 77, sha256);
  Bytes encrypted;
  RSAEncryptWithPublicKey(View(record), encrypted, key.Get());

  STDFileItem item = Item("FILE", "a");
  item.SetEncryptedData(encrypted);
  EXPECT_ANY_THROW(item.Decrypt(otherKey.Get()));
  EXPECT_EQ(item.EncryptedData(), encrypted);
  EXPECT_FALSE(item.Decrypted());
  EXPECT_TRUE(item.Transform().IsPlain());

  item.Decrypt(key.Get());
  EXPECT_TRUE(item.Decrypted());
  EXPECT_TRUE(item.EncryptedData().empty());
  EXPECT_EQ(item.Transform(), transform);
  EXPECT_EQ(item.AgentSize(), 77u);
  ASSERT_EQ(item.AgentDigests().size(), 1u);
  EXPECT_EQ(item.AgentDigests()[0], sha256);

  item.ClearAgentTransform();
  EXPECT_TRUE(item.Transform().IsPlain());
  EXPECT_EQ(item.AgentSize(), 0u);
  EXPECT_TRUE(item.AgentDigests().empty());
}

TEST(STDFileModelTest, DecodersUndoWhatEncodersDo) {
  Bytes const file = [] {
    Bytes b;
    for (int i = 0; i < 1000; ++i) b.push_back(static_cast<unsigned char>(i * 7));
    return b;
  }();
  Bytes const notAContainer{'#', '#', 'S', 'X', '0', '0', '1', 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  Collected out;
  STDFileDecoder decoder;
  Feed(decoder(out, STDFileTransform::Plain()), file);
  EXPECT_EQ(out.bytes, file);
  Feed(decoder(out, STDFileTransform::Compressed()), notAContainer);
  EXPECT_EQ(out.bytes, notAContainer);
  EXPECT_TRUE(out.ended);

  Bytes const iv(16, 0x11);
  Bytes const key(32, 0x22);
  for (STDFileTransform const& t : {STDFileTransform::Compressed(), STDFileTransform::Encrypted(iv, key)}) {
    Collected published;
    STDFileEncoder encoder;
    Feed(encoder(published, t), file);
    EXPECT_NE(published.bytes, file);
    Feed(decoder(out, t), published.bytes);
    EXPECT_EQ(out.bytes, file) << t.type;
  }
}

TEST(STDFileModelTest, TheEncryptedDecoderReadsPlainAES256CBC) {
  // What "openssl enc -aes-256-cbc -K ... -iv ..." makes: AES-256-CBC with PKCS#7 padding.
  Bytes const iv(16, 0x31);
  Bytes const key(32, 0x42);
  Bytes const file{'s', 'i', 't', 'e', ' ', 'f', 'i', 'l', 'e'};
  Bytes cipherText(file.size() + 16);
  int written = 0;
  int last = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()), 1);
  ASSERT_EQ(EVP_EncryptUpdate(context, cipherText.data(), &written, file.data(), int(file.size())), 1);
  ASSERT_EQ(EVP_EncryptFinal_ex(context, cipherText.data() + written, &last), 1);
  EVP_CIPHER_CTX_free(context);
  cipherText.resize(std::size_t(written + last));

  Collected out;
  STDFileDecoder decoder;
  Feed(decoder(out, STDFileTransform::Encrypted(iv, key)), cipherText);
  EXPECT_EQ(out.bytes, file);
}

}  // namespace std_file_model_test
