/*
 * Carries out the steps that the inline stack code leaves to a call: making and freeing pieces,
 * and popping or reading beyond the current one. Element stacks fill a piece from its end down,
 * the allocator from its beginning up, and both chain pieces newest first. An emptied heap piece
 * is kept as the one spare, so that going back and forth over a boundary need not allocate each
 * time. No element's destructor runs here; the typed stacks see to that before they pop.
 */
#include "Core/Stacks.h"

#include <algorithm>
#include <limits>

#include "Core/Overflow.h"

namespace {

constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();
// Keeps the storage that follows the header as aligned as operator new's block.
constexpr std::size_t kPieceHeaderSize =
    (sizeof(StackPiece) + __STDCPP_DEFAULT_NEW_ALIGNMENT__ - 1) / __STDCPP_DEFAULT_NEW_ALIGNMENT__ *
    __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t StorageSize(StackPiece const* piece) { return static_cast<std::size_t>(piece->end - piece->begin); }

std::size_t Doubled(std::size_t size) {
  if (size > kSizeMax / 2) throw RequiredValueWouldOverflow();
  return 2 * size;
}

StackPiece* NewPiece(std::size_t storage, StackPiece* previous) {
  if (storage > kSizeMax - kPieceHeaderSize) throw RequiredValueWouldOverflow();
  auto* const block = static_cast<unsigned char*>(::operator new(kPieceHeaderSize + storage));
  unsigned char* const begin = block + kPieceHeaderSize;
  return ::new (block) StackPiece{begin, begin + storage, previous};
}

// The header is trivially destructible, so freeing the block ends the piece.
void FreePiece(StackPiece* piece) noexcept { ::operator delete(piece); }

}  // namespace

// ---- FiniteStackBase

FiniteStackBase::FiniteStackBase(unsigned char* storage, std::uint32_t capacity, std::uint32_t elementSize)
    : m_begin(storage),
      m_end(storage + std::size_t(capacity) * elementSize),
      m_elementSize(elementSize),
      m_top(m_end) {}

void* FiniteStackBase::Allocate(std::uint32_t elementSize) {
  assert(elementSize == m_elementSize);
  if (static_cast<std::size_t>(m_top - m_begin) < elementSize) throw StackFull();
  m_top -= elementSize;
  ++m_count;
  return m_top;
}

// An empty stack has its top one past the storage, which may be another object's address, so the
// count is tested before the address.
void FiniteStackBase::Release(void const* element) {
  if (m_count != 0 && element == m_top) Pop(1);
}

std::size_t FiniteStackBase::Pop(std::uint32_t n) {
  assert(n <= m_count);
  std::size_t const bytes = std::size_t(n) * m_elementSize;
  m_top += bytes;
  m_count -= n;
  return bytes;
}

// ---- StackBase

StackBase::StackBase(Data storage, std::uint32_t elementSize)
    : m_first{storage.begin(), storage.end(), nullptr}, m_elementSize(elementSize), m_current(&m_first) {
  assert(elementSize != 0);
  // Whole elements only, so that a full piece has its top exactly at its beginning.
  m_first.begin = m_first.end - storage.size() / elementSize * elementSize;
  m_top = m_first.end;
}

StackBase::~StackBase() { PopAll(); }

// Sizes stay whole multiples of the element: a first piece of three 8-byte elements has 24 bytes,
// the next 48, then 96. Allocate relies on this when it knows a full piece by its top equalling
// its beginning. Nothing changes until the new piece exists, so a failed allocation leaves the
// stack as it was.
void StackBase::AddPiece() {
  StackPiece* piece = m_spare;
  if (piece) {
    piece->previous = m_current;
    m_spare = nullptr;
  } else {
    // A first piece too small for one element would double to nothing.
    piece = NewPiece(std::max<std::size_t>(Doubled(StorageSize(m_current)), m_elementSize), m_current);
  }
  m_current = piece;
  m_top = piece->end;
}

// The older spare goes first, so at most one is held. On the first piece only the spare is freed,
// and the top stays where the caller put it.
void StackBase::RemovePiece() {
  FreePiece(m_spare);
  m_spare = nullptr;
  if (StackPiece* const previous = m_current->previous) {
    m_spare = m_current;
    m_current = previous;
    // A piece is left only when it is full.
    m_top = previous->begin;
  }
}

// With 8-byte elements, two in the first piece and three in the second, popping four makes 32
// bytes: 24 empty the second piece, the other 8 move the top within the first, and one element
// stays.
void StackBase::PopAcrossPieces(std::uint32_t n) {
  assert(n <= m_count);
  if (n == m_count) {
    PopAll();
    return;
  }
  m_count -= n;
  std::size_t bytes = std::size_t(n) * m_elementSize;
  while (bytes != 0) {
    std::size_t const inPiece = static_cast<std::size_t>(m_current->end - m_top);
    // Strictly less, because a piece emptied exactly must be left too: the top has to be the
    // address of an element.
    if (bytes < inPiece) {
      m_top += bytes;
      return;
    }
    bytes -= inPiece;
    m_top = m_current->end;
    RemovePiece();
  }
}

void StackBase::PopAll() {
  m_count = 0;
  while (m_current != &m_first) RemovePiece();
  FreePiece(m_spare);
  m_spare = nullptr;
  m_top = m_first.end;
}

// Every piece below the current one is full, so its elements start at its beginning. A depth below
// the count ends the walk before the chain runs out.
void* StackBase::AtDepthBelowCurrentPiece(std::uint32_t d) const {
  assert(d < m_count);
  StackPiece const* piece = m_current;
  unsigned char* top = m_top;
  std::size_t offset = std::size_t(d) * m_elementSize;
  for (;;) {
    std::size_t const inPiece = static_cast<std::size_t>(piece->end - top);
    if (offset < inPiece) return top + offset;
    offset -= inPiece;
    piece = piece->previous;
    top = piece->begin;
  }
}

// ---- StackAllocatorBase

StackAllocatorBase::StackAllocatorBase(Data storage) : m_first{storage.begin(), storage.end(), nullptr}, m_current(&m_first) {
  std::size_t const misalignment = reinterpret_cast<std::uintptr_t>(storage.begin()) % kGranule;
  // Storage starting 4 bytes past a multiple of 16 loses 12 bytes. The cap leaves storage shorter
  // than that empty, instead of moving its beginning past its end.
  std::size_t const skip = std::min<std::size_t>(misalignment ? kGranule - misalignment : 0, storage.size());
  m_first.begin += skip;
  m_free = m_first.begin;
}

StackAllocatorBase::~StackAllocatorBase() { ReleaseAll(); }

void* StackAllocatorBase::Allocate(std::size_t length) {
  // Tested first, since the rounding below adds 15 and could wrap to a small size.
  if (length > kSizeMax - (kGranule - 1)) throw RequiredValueWouldOverflow();
  std::size_t const rounded = length == 0 ? kGranule : (length + kGranule - 1) / kGranule * kGranule;
  // Compared as a size, never by forming a pointer past the piece.
  if (static_cast<std::size_t>(m_current->end - m_free) < rounded) AddPiece(rounded);
  unsigned char* const result = m_free;
  m_free += rounded;
  return result;
}

void StackAllocatorBase::AddPiece(std::size_t length) {
  StackPiece* piece = m_spare;
  if (piece && StorageSize(piece) >= length) {
    piece->previous = m_current;
  } else {
    // The new piece is made before the spare goes, so that a failure leaves both as they were.
    piece = NewPiece(std::max(length, Doubled(StorageSize(m_current))), m_current);
    FreePiece(m_spare);
  }
  m_spare = nullptr;
  m_current = piece;
  m_free = piece->begin;
}

void StackAllocatorBase::AllocatePiece(std::size_t length) {
  StackPiece* const piece = NewPiece(std::max(length, Doubled(StorageSize(m_current))), nullptr);
  FreePiece(m_spare);
  m_spare = piece;
}

void StackAllocatorBase::ReleasePiece() noexcept {
  FreePiece(m_spare);
  m_spare = nullptr;
}

void StackAllocatorBase::RemovePiece() noexcept {
  ReleasePiece();
  if (StackPiece* const previous = m_current->previous) {
    m_spare = m_current;
    m_current = previous;
    // How far this piece was filled is not recorded, so it counts as full until Release moves the
    // pointer back.
    m_free = previous->end;
  }
}

void StackAllocatorBase::Release(void* pointer) noexcept {
  m_free = static_cast<unsigned char*>(pointer);
  if (m_free == m_current->begin) RemovePiece();
}

// Pieces are separate blocks, so they are compared as addresses rather than as pointers.
bool StackAllocatorBase::InCurrentPiece(void const* pointer) const {
  // The end counts as inside, since a mark saved when the piece was exactly full equals it.
  auto const p = reinterpret_cast<std::uintptr_t>(pointer);
  return reinterpret_cast<std::uintptr_t>(m_current->begin) <= p && p <= reinterpret_cast<std::uintptr_t>(m_current->end);
}

void StackAllocatorBase::ReleaseAcrossPieces(void* pointer) noexcept {
  while (!InCurrentPiece(pointer) && m_current->previous) RemovePiece();
  Release(pointer);
}

void StackAllocatorBase::ReleaseAll() noexcept {
  while (m_current != &m_first) RemovePiece();
  m_free = m_first.begin;
  ReleasePiece();
}
