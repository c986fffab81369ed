// The server's resources beside its sessions: the per-thread output slabs, the threads of
// plug-in handlers, the trust store taken from a masthead and the cipher line at start.

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include "Files/FileLocation.h"
#include "Universe/HTTP/ZnHttp/Server/BufferSlab.h"
#include "Universe/HTTP/ZnHttp/Server/MastheadTrustPort.h"
#include "Universe/HTTP/ZnHttp/ThreadedHandlerList.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"

namespace server_pieces_test {

using server_test::LogLines;
using server_test::PKI;
using server_test::ServerRun;

// Checks all size bytes, so leftovers anywhere in the block are found; a buffer of size 0 counts
// as zero.
bool AllZero(zn::BufferSlabBase::Buffer const& buffer) {
  auto const* bytes = static_cast<unsigned char const*>(buffer.data);
  for (std::size_t i = 0; i < buffer.size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

TEST(BufferSlab, HandsOutItsBlocksInOrderThenHeapBlocks) {
  zn::BufferSlab<4096> slab(3);
  std::vector<zn::BufferSlabBase::Buffer> taken;
  for (int i = 0; i < 3; ++i) taken.push_back(slab.acquire());
  // The first block heads the free list; each is zero-filled, the link word included.
  for (std::size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(taken[i].slab, &slab);
    EXPECT_EQ(taken[i].size, 4096u);
    EXPECT_TRUE(slab.Owns(taken[i].data));
    EXPECT_TRUE(AllZero(taken[i]));
    // The blocks lie side by side in one allocation, so each starts 4096 bytes after the one
    // before.
    if (i > 0) { EXPECT_EQ(static_cast<char*>(taken[i].data), static_cast<char*>(taken[i - 1].data) + 4096); }
  }
  EXPECT_EQ(slab.FreeCount(), 0u);
  zn::BufferSlabBase::Buffer extra = slab.acquire();
  // A null slab marks a heap block. Running out is no error: the caller gets a buffer of the same
  // size and disposes of it in the same way.
  EXPECT_EQ(extra.slab, nullptr);
  EXPECT_FALSE(slab.Owns(extra.data));
  EXPECT_EQ(extra.size, 4096u);
  EXPECT_TRUE(AllZero(extra));
  extra.Dispose();  // freed, not pooled (the sanitizer sees a leak or double free otherwise)
  // Dispose also empties the handle, which then tests false.
  EXPECT_FALSE(extra);
  EXPECT_EQ(slab.FreeCount(), 0u);

  // A block given back is the next one handed out.
  void* const second = taken[1].data;
  // Only this block goes back while the first and third stay out, so the next acquire must return
  // its address. That address was saved beforehand because Dispose empties the handle.
  taken[1].Dispose();
  EXPECT_EQ(slab.FreeCount(), 1u);
  zn::BufferSlabBase::Buffer again = slab.acquire();
  EXPECT_EQ(again.data, second);
  EXPECT_TRUE(AllZero(again)) << "the link word is cleared";
  // This handle now holds the block taken[1] had, so the three Dispose calls return three
  // different blocks and the count ends at 3.
  again.Dispose();
  taken[0].Dispose();
  taken[2].Dispose();
  EXPECT_EQ(slab.FreeCount(), 3u);
}

TEST(PooledBuffers, SixteenPerThreadThenTheHeapAndEachThreadHasItsOwn) {
  ServerRun run;
  // The server is built but never started; handing out buffers does not need it to listen.
  run.server = std::make_unique<zn::HttpServer>(run.pool, SharedSslContext(), run.configuration, 0, run.registry);
  std::vector<zn::BufferSlabBase::Buffer> taken;
  for (int i = 0; i < 17; ++i) taken.push_back(run.server->AcquirePooledBuffer());
  std::set<zn::BufferSlabBase*> slabs;
  for (int i = 0; i < 16; ++i) {
    EXPECT_NE(taken[i].slab, nullptr) << i;
    EXPECT_EQ(taken[i].size, 65536u);
    // The set keeps distinct slabs only, so a size of 1 after sixteen inserts means that all of
    // them came from the same slab.
    slabs.insert(taken[i].slab);
  }
  EXPECT_EQ(slabs.size(), 1u);
  EXPECT_EQ(taken[16].slab, nullptr) << "the 17th comes from the heap";
  EXPECT_EQ(taken[16].size, 65536u);
  zn::BufferSlabBase* other = nullptr;
  // The first thread's slab has all its blocks out here, so a block with a slab can only come from
  // another one. The join comes before other is read, so the two threads do not race on it.
  std::thread([&] {
    zn::BufferSlabBase::Buffer buffer = run.server->AcquirePooledBuffer();
    other = buffer.slab;
    buffer.Dispose();
  }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, *slabs.begin());
  for (auto& buffer : taken) buffer.Dispose();
  // All sixteen are back: sixteen more come from the slab.
  for (int i = 0; i < 16; ++i) {
    // The blocks stay in taken until all sixteen are out. Given back inside the loop, a single
    // block could serve every round and prove nothing about the rest.
    zn::BufferSlabBase::Buffer buffer = run.server->AcquirePooledBuffer();
    EXPECT_EQ(buffer.slab, *slabs.begin());
    taken[i] = buffer;
  }
  for (int i = 0; i < 16; ++i) taken[i].Dispose();
}

TEST(PooledBuffers, TheMultiplierSizesTheSlab) {
  ServerRun run;
  run.configuration.BufferSlabMultiplier = 2;
  run.server = std::make_unique<zn::HttpServer>(run.pool, SharedSslContext(), run.configuration, 0, run.registry);
  // A new thread has no slab yet, so the one it gets is sized by this configuration: 16 * 2 = 32
  // blocks, index 31 the last from the slab and index 32 from the heap.
  std::thread([&] {
    std::vector<zn::BufferSlabBase::Buffer> taken;
    for (int i = 0; i < 33; ++i) taken.push_back(run.server->AcquirePooledBuffer());
    EXPECT_NE(taken[31].slab, nullptr);
    EXPECT_EQ(taken[32].slab, nullptr);
    for (auto& buffer : taken) buffer.Dispose();
  }).join();
}

// A thread's work that waits (at most ten seconds) until it is released, then counts its run.
class CountingWork : public Callable<void (*)()> {
 public:
  // Keeps references, not copies, so both atomics must outlive the thread that runs this work.
  CountingWork(std::atomic<int>& ran, std::atomic<bool> const& release) : m_ran(ran), m_release(release) {}
  void operator()() override {
    // The deadline lets the thread end even if the release never comes, so a failing test finishes
    // instead of hanging in a join.
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_release.load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Counted last, so once the thread is joined its run is visible in the counter.
    ++m_ran;
  }

 private:
  std::atomic<int>& m_ran;
  std::atomic<bool> const& m_release;
};

// Three slots are appended on a worker thread: one held back, one without a thread, one free to
// finish. Two are removed by hand, and the held one is left for the end of the worker's list.
TEST(ThreadedHandlerList, EachThreadHasItsListAndItsThreadsAreJoinedWithIt) {
  std::atomic<int> ran{0};
  std::atomic<bool> held{false};
  std::atomic<bool> free{true};
  std::size_t sizeOnWorker = 0;
  std::size_t sizeAfterRemove = 0;
  zn::ThreadedHandlerList* workerList = nullptr;
  std::thread([&] {
    auto& list = zn::ThreadedHandlerList::ForThisThread();
    workerList = &list;
    EXPECT_EQ(&list, &zn::ThreadedHandlerList::ForThisThread());
    *list.Append() = MacintoshPlatform::CreateThread(SharingPtr<Callable<void (*)()>>(new CountingWork(ran, held)));
    // The empty slot counts in size() like the others, and Remove must cope with having nothing to
    // join.
    auto const empty = list.Append();  // a slot whose thread never started
    auto const removed = list.Append();
    *removed = MacintoshPlatform::CreateThread(SharingPtr<Callable<void (*)()>>(new CountingWork(ran, free)));
    sizeOnWorker = list.size();
    // The held thread cannot have counted yet, so a count of 1 right after this call is the
    // removed thread's run.
    list.Remove(removed);
    EXPECT_EQ(ran.load(), 1) << "removing a slot joins its thread";
    list.Remove(empty);
    sizeAfterRemove = list.size();
    // Must come before the lambda returns: the list ends with its thread and joins the held one,
    // which would otherwise wait out its ten seconds.
    held = true;
  }).join();
  EXPECT_EQ(sizeOnWorker, 3u);
  EXPECT_EQ(sizeAfterRemove, 1u);
  EXPECT_EQ(ran.load(), 2) << "the list's end joined the handler thread";
  // workerList is compared as an address only; its list is gone and must not be read.
  EXPECT_NE(&zn::ThreadedHandlerList::ForThisThread(), workerList);
  EXPECT_EQ(zn::ThreadedHandlerList::ForThisThread().size(), 0u);
}

// Answers with the certificates it was given, or throws.
class FixedTrust : public zn::MastheadTrustPort {
 public:
  std::vector<AutoX509> TrustedCertificates(FileLocation const& masthead) override {
    // Recorded before the failure check, so asked is set even when the call throws. The text is
    // built from pointer and length and needs no terminator.
    asked = std::string(reinterpret_cast<char const*>(masthead.Path().begin()), masthead.Path().SizeInUnits());
    if (fail) throw std::runtime_error("masthead unreadable");
    std::vector<AutoX509> copies;
    for (x509_st* certificate : certificates) {
      // Each handle in the result gets a reference of its own, so releasing it does not take the
      // certificate from its owner.
      X509_up_ref(certificate);
      copies.emplace_back(certificate);
    }
    return copies;
  }
  // Borrowed pointers: the test must keep the certificates alive while the port is in use.
  std::vector<x509_st*> certificates;
  bool fail = false;
  std::string asked;
};

// Installs the port for one scope and takes it out again, so no later test finds a pointer to a
// dead object. Declare it after the port, so that it is destroyed first.
class InstalledTrust {
 public:
  explicit InstalledTrust(zn::MastheadTrustPort* port) { zn::MastheadTrustPort::Install(port); }
  ~InstalledTrust() { zn::MastheadTrustPort::Install(nullptr); }
};

// Compares certificates by content, not by pointer. A store can also hold CRLs, for which the X509
// getter gives null. The get0 calls only borrow, so nothing is freed here.
bool StoreHolds(AutoX509_STORE const& store, x509_st* certificate) {
  STACK_OF(X509_OBJECT)* const objects = X509_STORE_get0_objects(store.Get());
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* const held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (held != nullptr && X509_cmp(held, certificate) == 0) return true;
  }
  return false;
}

TEST(MastheadTrust, TheServerTrustsWhatTheMastheadNames) {
  FixedTrust trust;
  trust.certificates = {PKI().Root().certificate.Get()};
  // Must stand before the server is built, since the constructor is what asks the port.
  InstalledTrust installed(&trust);
  ServerRun run;
  zn::HttpServer server(FileLocation(UTF8Ref("/var/masthead.afxm")), run.pool, SharedSslContext(), run.configuration,
                        2, run.registry);
  EXPECT_EQ(trust.asked, "/var/masthead.afxm");
  EXPECT_TRUE(StoreHolds(server.TrustStore(), PKI().Root().certificate.Get()));
  // A certificate the port did not name must be absent, which shows that the store is not simply
  // accepting everything.
  EXPECT_FALSE(StoreHolds(server.TrustStore(), PKI().ServerTLS().certificate.Get()));
}

TEST(MastheadTrust, AMastheadThatFailsOrNoSourceFailsTheServer) {
  ServerRun run;
  // No port is installed yet. A try block is used because the message is checked too, not only the
  // type.
  try {
    zn::HttpServer server(FileLocation(UTF8Ref("/m")), run.pool, SharedSslContext(), run.configuration, 2,
                          run.registry);
    ADD_FAILURE() << "built without a trust source";
  } catch (std::logic_error const& e) {
    EXPECT_STREQ(e.what(), "The HTTP server cannot trust a masthead: no masthead trust source is installed");
  }
  FixedTrust trust;
  trust.fail = true;
  InstalledTrust installed(&trust);
  // runtime_error and logic_error are unrelated types, so this tells the port's own failure from a
  // missing port.
  EXPECT_THROW(zn::HttpServer(FileLocation(UTF8Ref("/m")), run.pool, SharedSslContext(), run.configuration, 2,
                              run.registry),
               std::runtime_error);
}

struct CipherCase {
  std::string bindList;
  std::string prefix;
};
// GoogleTest finds this by argument lookup and prints the case with it; the quotes make the empty
// bind list visible.
void PrintTo(CipherCase const& c, std::ostream* os) { *os << "'" << c.bindList << "'"; }

class CipherLine : public ::testing::TestWithParam<CipherCase> {};

TEST_P(CipherLine, NamesTheBindingAndTheCiphersAtStart) {
  // Declared before the server, so it is in place when the cipher line is written at start.
  LogLines lines;
  ServerRun run;
  run.configuration.BindAddressList = GetParam().bindList;
  // The expected text names port 0, the configured value, not the port the system picks on
  // binding.
  run.configuration.Port = 0;
  run.Start(true);
  ASSERT_FALSE(run.bindError) << run.bindError.message();
  auto const found = lines.With("uses the following TLS ciphers: ");
  ASSERT_EQ(found.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(found[0].rfind("debug|" + GetParam().prefix, 0), 0u) << found[0];
  EXPECT_NE(found[0].find("TLS_AES_256_GCM_SHA384"), std::string::npos) << found[0];
}

INSTANTIATE_TEST_SUITE_P(
    Bindings, CipherLine,
    ::testing::Values(CipherCase{"127.0.0.1", "HTTPS server bound to 127.0.0.1 on port 0 uses the following TLS ciphers: "},
                      CipherCase{"", "HTTPS server on port 0 uses the following TLS ciphers: "}));

TEST(CipherLine, APlainServerWritesNone) {
  LogLines lines;
  ServerRun run;
  run.Start(false);
  ASSERT_FALSE(run.bindError);
  // Searches for a shorter piece than the test above, so a cipher line with other wording before
  // it would be caught too.
  EXPECT_TRUE(lines.With("TLS ciphers").empty());
}

}  // namespace server_pieces_test
