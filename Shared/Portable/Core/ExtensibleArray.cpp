#include "Core/ExtensibleArray.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "Core/Overflow.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// Elements are placed in order, so a large chunk's pages are first touched one after another,
// each touch a fault of its own, and a fault is costly where the system runs under a hypervisor.
// Asking for the next stretch of pages at once enters the system once for all of them.
constexpr std::uint32_t kPopulateStretch = 64 * 1024;
// Smaller chunks are a few pages; the faults they take are not worth a call.
constexpr std::size_t kPopulatedChunkSize = 2 * kPopulateStretch;

// When the element at the offset is the first to reach into a stretch of the chunk, asks for
// that stretch's whole pages. Only a hint: where the system cannot, they fault one by one.
void PopulateAhead(unsigned char* chunk, std::size_t chunkSize, std::uint32_t offset, std::uint32_t elementSize) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (chunkSize < kPopulatedChunkSize) return;
  std::uint32_t const stretch = (offset + elementSize - 1) / kPopulateStretch;
  if (offset != 0 && (offset - 1) / kPopulateStretch == stretch) return;
  static std::uintptr_t const page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  auto const start = reinterpret_cast<std::uintptr_t>(chunk);
  std::size_t const to = std::min(chunkSize, std::size_t(stretch + 1) * kPopulateStretch);
  std::uintptr_t const first = (start + std::size_t(stretch) * kPopulateStretch) & ~(page - 1);
  // The partial page at the chunk's end may hold another allocation: it faults as usual.
  std::uintptr_t const last = (start + to) & ~(page - 1);
  if (last <= first) return;
  int const error = errno;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  errno = error;
#else
  (void)chunk;
  (void)chunkSize;
  (void)offset;
  (void)elementSize;
#endif
}

}  // namespace

ExtensibleArrayBase::ExtensibleArrayBase(std::uint32_t elementSize, Data inlineStorage)
    : m_elementSize(elementSize), m_inlineSize(static_cast<std::uint32_t>(inlineStorage.size())) {
  assert(elementSize != 0 && m_inlineSize == inlineStorage.size());
  assert(m_inlineSize != 0 && m_inlineSize % elementSize == 0);
  m_chunks[0] = inlineStorage.begin();
}

ExtensibleArrayBase::~ExtensibleArrayBase() {
  for (unsigned s = 1; s < kChunkCount; ++s) ::operator delete(m_chunks[s]);
}

// Chunk s holds the bytes from B * (2^s - 1) up to B * (2^(s+1) - 1), B being the inline size.
ExtensibleArrayBase::Place ExtensibleArrayBase::Locate(std::uint32_t byteOffset) const {
  std::uint32_t const q = byteOffset / m_inlineSize;
  auto const chunk = static_cast<unsigned>(std::bit_width(q + 1) - 1);
  // The shift may wrap only for chunks that start at 2^31 bytes or beyond, which Allocate refuses;
  // for the others the 32-bit arithmetic gives the true offset.
  std::uint32_t const offset = byteOffset + m_inlineSize - (m_inlineSize << chunk);
  return {chunk, offset};
}

void* ExtensibleArrayBase::Allocate(std::uint32_t elementSize) {
  assert(elementSize == m_elementSize);
  std::uint64_t const start = std::uint64_t(elementSize) * m_count;
  if (start + elementSize >= kByteLimit) throw RequiredValueWouldOverflow();
  Place const place = Locate(static_cast<std::uint32_t>(start));
  if (place.chunk >= kChunkCount) throw RequiredValueWouldOverflow();
  unsigned char*& chunk = m_chunks[place.chunk];
  if (!chunk) chunk = static_cast<unsigned char*>(::operator new(std::size_t(m_inlineSize) << place.chunk));
  // The inline storage is the owner's to back.
  if (place.chunk != 0) PopulateAhead(chunk, std::size_t(m_inlineSize) << place.chunk, place.offset, elementSize);
  ++m_count;
  return chunk + place.offset;
}

unsigned char* ExtensibleArrayBase::Address(std::uint32_t index) const {
  assert(index < m_count);
  Place const place = Locate(m_elementSize * index);
  return m_chunks[place.chunk] + place.offset;
}

void ExtensibleArrayBase::Release(void const* element) {
  if (m_count != 0 && element == Address(m_count - 1)) Release(std::uint32_t(1));
}

void ExtensibleArrayBase::Release(std::uint32_t n) {
  assert(n <= m_count);
  m_count -= n;
  std::uint32_t const remaining = m_elementSize * m_count;
  if (static_cast<std::int32_t>(remaining) < 0) return;
  // Keeping what twice the remaining size needs spares an array that shrinks and grows around
  // a chunk boundary from freeing and allocating the same chunk over and over.
  unsigned const keep = Locate(2 * remaining).chunk;
  if (keep > kChunkCount - 2) return;
  FreeChunksFrom(keep + 1);
}

void ExtensibleArrayBase::ReleaseAll() {
  m_count = 0;
  FreeChunksFrom(1);
}

// Chunks are allocated in order and freed from the top, so the first null one ends them.
void ExtensibleArrayBase::FreeChunksFrom(unsigned first) {
  for (unsigned s = first; s < kChunkCount && m_chunks[s]; ++s) {
    ::operator delete(m_chunks[s]);
    m_chunks[s] = nullptr;
  }
}
