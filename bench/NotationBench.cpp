// The notation cache's reference taking, hit and miss, over 10,000 message locations (far more
// than its 333 places), against an unordered map with a list kept in least-recently-used order
// holding 100-byte records; and packing and unpacking the 100-byte notation record against a
// plain copy of 100 bytes.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Client/Evaluation/ContentStore/CachedNotation.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationCache.h"
#include "Client/Sites/Store/MessageFileSite.h"

namespace {

// Sets the record count, the location count and the wrap-around of both miss runs, so an index
// below it is valid in all of them.
constexpr std::uint32_t kLocations = 10'000;

// Minimal site for the MessageFile: the folder and name are fixed, and the counting and saving
// calls do nothing, so no site bookkeeping enters the timings.
class BenchSite : public MessageFileSite {
 public:
  BenchSite() : m_folder(UTF8Ref("/tmp")) {}
  FileLocation const& NotationFolder() const override { return m_folder; }
  std::string const& SiteStoreName() const override { return m_name; }
  std::uint32_t UnprocessedFileCount() const override { return 0; }
  void StepUnprocessedFileCount(bool) override {}
  void MessageFileChanged() override {}
  void MarkNeedsSaving() override {}
  // Files are made with new in Store, so plain delete matches; Store itself never deletes its
  // file.
  void DeleteMessageFile(SiteMessageFile* file) override { delete file; }

 private:
  FileLocation m_folder;
  std::string m_name = "Bench";
};

// Records in memory, as the site store's rows are once read.
class BenchNotations : public NotationStorage {
 public:
  BenchNotations() : m_records(kLocations) {
    // Packs a real record for each index up front, so any Read below kLocations unpacks valid
    // data. Record 17, for example, is built with 1700 and 1750, the same numbers Store gives
    // location 17.
    for (std::uint32_t i = 0; i < kLocations; ++i)
      Notation(i, PersistentMessageLocationData{kMessageLeaf, i * 100, i * 100 + 50, 0}).Pack(m_records[i]);
  }
  // The index is not checked; it must be below NotationCount().
  void Read(std::uint32_t index, Notation& notation) override { notation.Unpack(m_records[index]); }
  void Write(std::uint32_t index, Notation const& notation) override { notation.Pack(m_records[index]); }
  std::uint32_t NotationCount() const override { return static_cast<std::uint32_t>(m_records.size()); }
  void DiscardNotations() override {}
  void KeepNotationsInSiteStore() override {}
  void Close() override {}

 private:
  std::vector<NotationBuffer> m_records;
};

class BenchStorages : public NotationStorageFactory {
 public:
  bool Find(FileLocation const&) const override { return false; }
  // Ignores the file and folder and hands the caller a fresh, fully filled set of records in
  // memory, so no disk access is timed.
  std::unique_ptr<NotationStorage> Open(MessageFile&, FileLocation const&) override { return std::make_unique<BenchNotations>(); }
};

struct Store {
  Store() {
    // Registered before the MessageFile exists, so the file can't meet an unset factory. The port
    // holds a plain pointer to a member, so only one Store should be alive at a time.
    MessageStorePorts::SetNotationStorage(&storages);
    file = new MessageFile(site, FileLocation(UTF8Ref("/tmp/bench-messages")));
    for (std::uint32_t i = 0; i < kLocations; ++i)
      locations.push_back(std::make_unique<MessageLocation>(file, i, i * 100, i * 100 + 50, 0,
                                                            InspectionFingerprint::Empty(), i));
  }
  ~Store() {
    // Locations go first, then the cache's entries, and the port is cleared last, while the
    // storages member it points to still exists.
    locations.clear();
    cache.ReleaseAll();
    MessageStorePorts::SetNotationStorage(nullptr);
  }
  BenchStorages storages;
  BenchSite site;
  MessageFile* file;
  NotationCache cache{NotationCache::kDefaultCapacity};
  std::vector<std::unique_ptr<MessageLocation>> locations;
};

void NotationCacheHit(benchmark::State& state) {
  Store store;
  // One fixed location on every pass, so only the first pass should have to load its notation.
  MessageLocation& location = *store.locations[17];
  for (auto _ : state) {
    CachedNotation* const notation = store.cache.AddReference(location);
    benchmark::DoNotOptimize(notation->Get().CorvaneID());
    store.cache.DeleteCacheReference(notation);
  }
}

void NotationCacheMiss(benchmark::State& state) {
  Store store;
  std::uint32_t next = 0;
  for (auto _ : state) {
    CachedNotation* const notation = store.cache.AddReference(*store.locations[next]);
    benchmark::DoNotOptimize(notation->Get().CorvaneID());
    store.cache.DeleteCacheReference(notation);
    // Walks the locations in a circle: before location 0 comes round again, 9,999 others have been
    // asked for, far more than the cache has places.
    next = (next + 1) % kLocations;
  }
}

// The reference: records keyed by location number, the list in least-recently-used order.
class ListCache {
 public:
  explicit ListCache(std::size_t capacity) : m_capacity(capacity), m_records(kLocations) {}
  // Keys must be below kLocations and the capacity at least 1, since eviction reads the back of
  // the list. The returned reference holds until that entry is evicted by a later call.
  NotationBuffer const& Get(std::uint32_t key) {
    auto const found = m_index.find(key);
    if (found != m_index.end()) {
      // splice relinks the node without copying it, so the iterator stored in m_index stays valid.
      m_order.splice(m_order.begin(), m_order, found->second);
      return found->second->second;
    }
    if (m_index.size() >= m_capacity) {
      // Writes the oldest record back, then erases its index entry while the list node still holds
      // the key. With 333 places filled by keys 0 to 332, asking for 333 drops key 0.
      m_records[m_order.back().first] = m_order.back().second;
      m_index.erase(m_order.back().first);
      m_order.pop_back();
    }
    m_order.emplace_front(key, m_records[key]);
    m_index.emplace(key, m_order.begin());
    return m_order.front().second;
  }

 private:
  using Entry = std::pair<std::uint32_t, NotationBuffer>;
  std::size_t m_capacity;
  std::vector<NotationBuffer> m_records;
  std::list<Entry> m_order;
  std::unordered_map<std::uint32_t, std::list<Entry>::iterator> m_index;
};

void ListCacheHit(benchmark::State& state) {
  ListCache cache(NotationCache::kDefaultCapacity);
  // Only key 17 is ever inserted, so after the first pass this times the map lookup and a splice
  // that moves nothing.
  for (auto _ : state) benchmark::DoNotOptimize(cache.Get(17)[16]);
}

void ListCacheMiss(benchmark::State& state) {
  ListCache cache(NotationCache::kDefaultCapacity);
  std::uint32_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.Get(next)[16]);
    next = (next + 1) % kLocations;
  }
}

void NotationPack(benchmark::State& state) {
  Notation notation(12345, PersistentMessageLocationData{kMessageLeaf, 10, 20, 1});
  NotationBuffer buffer{};
  for (auto _ : state) {
    notation.Pack(buffer);
    benchmark::DoNotOptimize(buffer.data());
    // Makes the compiler treat the packed bytes as read, so the stores can't be dropped.
    benchmark::ClobberMemory();
  }
}

void NotationUnpack(benchmark::State& state) {
  NotationBuffer buffer{};
  Notation(12345, PersistentMessageLocationData{kMessageLeaf, 10, 20, 1}).Pack(buffer);
  Notation notation;
  for (auto _ : state) {
    // Exposes the buffer to the compiler's view of outside code, so it can't reuse what it knows
    // from the Pack above and must unpack each time.
    benchmark::DoNotOptimize(buffer.data());
    notation.Unpack(buffer);
    benchmark::DoNotOptimize(notation.CorvaneID());
  }
}

void Copy100Bytes(benchmark::State& state) {
  NotationBuffer from{};
  NotationBuffer to{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(from.data());
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(NotationCacheHit);
BENCHMARK(ListCacheHit);
BENCHMARK(NotationCacheMiss);
BENCHMARK(ListCacheMiss);
BENCHMARK(NotationPack);
BENCHMARK(NotationUnpack);
// The plain copy is the reference for both packing and unpacking.
BENCHMARK(Copy100Bytes);

}  // namespace
