/*
 * Covers the owners of OpenSSL objects and the BIOs that connect OpenSSL with this code's own
 * readers and writers. The first tests follow one raw pointer through moves, stacks and releases
 * to see who holds it. The later ones send bytes through BIO chains, memory BIOs and BIOs laid
 * over a DataReader or DataWriter, where exceptions must turn into return codes and back into
 * exceptions.
 */
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "Core/Streams/DataReceiver.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Files/DataReader.h"

namespace {

TEST(OpenSSLOwnersTest, MovesKeepOneOwner) {
  AutoX509 a(X509_new());
  X509* const held = a.Get();
  // Moving an owner onto itself must neither free the certificate nor lose it.
  a = std::move(a);
  EXPECT_EQ(a.Get(), held);
  AutoX509 b(std::move(a));
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(b.Get(), held);
  b = AutoX509();
  EXPECT_TRUE(b.IsEmpty());
  // Null disposes nothing, for owners of every kind.
  DisposeX509(nullptr);
  DisposeX509Stack(nullptr);
  DisposeBIODeque(nullptr);
  DisposeASN1UTCTime(nullptr);
}

TEST(OpenSSLOwnersTest, StacksShareOrBorrowTheirCertificates) {
  AutoX509 certificate(X509_new());
  AutoX509Stack owning(sk_X509_new_null());
  // sk_X509_push does not raise the reference count, so the owning stack needs a reference of its
  // own to give up later.
  ASSERT_EQ(X509_up_ref(certificate.Get()), 1);
  ASSERT_GT(sk_X509_push(owning.Get(), certificate.Get()), 0);
  {
    // No reference is added for this stack: at the end of the block it may free itself but not the
    // certificate.
    AutoX509ReferenceStack borrowing(sk_X509_new_null());
    ASSERT_GT(sk_X509_push(borrowing.Get(), certificate.Get()), 0);
  }
  X509* const raw = certificate.Release();
  X509_free(raw);  // the caller's reference; the owning stack keeps its own
  EXPECT_EQ(X509_get_version(sk_X509_value(owning.Get(), 0)), 0);
}

TEST(OpenSSLOwnersTest, BIOChainsPassWritesFrontToBack) {
  AutoBIODeque chain;
  // An empty chain has no link to push behind, so its first BIO has to come by assignment.
  EXPECT_THROW(chain.PushBack(NewBIO(BIO_s_mem())), NewBIOFailed);
  chain = NewDigestBIO(EVP_sha256());
  chain.PushBack(NewBIO(BIO_f_null()));
  AutoBIO sink = NewBIO(BIO_s_mem());
  // Kept because the owner is moved into the chain, while the memory is still to be read.
  BIO* const sinkRaw = sink.Get();
  chain.PushBack(std::move(sink));
  chain.Front() << "abc"_cd;
  FlushBIO(chain.Front());
  char* data = nullptr;
  // Read before the string is made: the order in which a call's arguments are evaluated is
  // the compiler's choice, and clang reads `data` first.
  long const length = BIO_get_mem_data(sinkRaw, &data);
  EXPECT_EQ(std::string(data, length), "abc");

  // The popped BIO is cut off from the rest, which stays linked and now starts with the null
  // filter.
  AutoBIO const first = chain.PopFront();
  EXPECT_EQ(BIO_method_type(first.Get()), BIO_TYPE_MD);
  EXPECT_EQ(BIO_next(first.Get()), nullptr);
  EXPECT_EQ(BIO_method_type(chain.Front()), BIO_TYPE_NULL_FILTER);
  EXPECT_EQ(BIO_next(chain.Front()), sinkRaw);
}

TEST(OpenSSLOwnersTest, MemoryBIOsAndReads) {
  std::string const text = "hello";
  AutoBIO bio = NewBIO(ConstData(text));
  unsigned char storage[3];
  // Three bytes of room for five bytes of text: the first read brings "hel", the one after Rewind
  // "lo". One byte of room is then left and the source is used up, so the next read fails.
  Buffer buffer(Data(storage, storage + 3));
  bio.Get() >> buffer;
  EXPECT_EQ(buffer.FilledLength(), 3u);
  bio.Get() >> buffer;  // full: nothing read, no failure
  EXPECT_EQ(buffer.FilledLength(), 3u);
  buffer.Rewind();
  bio.Get() >> buffer;
  EXPECT_EQ(buffer.FilledLength(), 2u);
  EXPECT_THROW(bio.Get() >> buffer, BIOReadFailed);
  AutoBIO empty = NewBIO(ConstData());
  buffer.Rewind();
  EXPECT_THROW(empty.Get() >> buffer, BIOReadFailed);
  EXPECT_THROW(NewDigestBIO(nullptr), NewDigestBIOFailed);
}

// Its exception must not travel through OpenSSL's C code; the BIO has to report it as -1.
class ThrowingReader : public DataReader {
 public:
  void Reset() override {}
  bool Finished() const override { return false; }
  void operator>>(Buffer&) override { throw NoMoreDataHere(); }
  class NoMoreDataHere : public DebuggableException {};
};

TEST(OpenSSLOwnersTest, DataReaderBIO) {
  std::string const text = "stream bytes";
  ConstDataReader reader{ConstData(text)};
  AutoBIO bio = NewReadingBIO(reader);
  // Only says that more is to come: the answer is 1 although twelve bytes are waiting.
  EXPECT_EQ(BIO_pending(bio.Get()), 1);
  char out[64];
  EXPECT_EQ(BIO_read(bio.Get(), out, sizeof out), int(text.size()));
  EXPECT_EQ(std::string(out, text.size()), text);
  EXPECT_EQ(BIO_eof(bio.Get()), 1);
  // The end of the data is 0, in contrast to the -1 of a failing reader below.
  EXPECT_EQ(BIO_read(bio.Get(), out, sizeof out), 0);

  ThrowingReader throwing;
  AutoBIO failing = NewReadingBIO(throwing);
  EXPECT_EQ(BIO_read(failing.Get(), out, sizeof out), -1);
  unsigned char storage[4];
  Buffer buffer(Data(storage, storage + 4));
  // The caller sees the BIO's failure, not the reader's own NoMoreDataHere.
  EXPECT_THROW(failing.Get() >> buffer, BIOReadFailed);
}

// Gathers what arrives, or throws once fail is set, so that one BIO can be tested before and after
// its writer breaks.
class CollectingWriter : public DataWriter {
 public:
  DataWriter& operator<<(ConstData data) override {
    if (fail) throw FormatError();
    text.append(reinterpret_cast<char const*>(data.begin()), data.size());
    return *this;
  }
  std::string text;
  bool fail = false;
};

TEST(OpenSSLOwnersTest, DataWriterBIO) {
  CollectingWriter writer;
  AutoBIO bio = NewWritingBIO(writer);
  bio.Get() << "one "_cd;
  EXPECT_EQ(BIO_puts(bio.Get(), "two"), 3);
  FlushBIO(bio.Get());
  EXPECT_EQ(writer.text, "one two");
  writer.fail = true;
  // The writer's FormatError comes out as BIOWriteFailed through the operator and as -1 through
  // the plain OpenSSL call.
  EXPECT_THROW(bio.Get() << "x"_cd, BIOWriteFailed);
  EXPECT_EQ(BIO_puts(bio.Get(), "x"), -1);
}

}  // namespace
