#pragma once
// Stacks: FiniteStack of fixed capacity inside the object; StackOf, unbounded, growing in
// pieces of doubling size; and StackAllocator, an arena handed out and given back in stack order
// (StackLeveler gives back a whole scope at once). None of them locks.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"

// A FiniteStack has no room for another element.
class StackFull : public DebuggableException {};

// The header of a piece of StackBase or StackAllocatorBase. A heap piece is one block: this
// header followed by its storage.
struct StackPiece {
  unsigned char* begin;
  unsigned char* end;
  StackPiece* previous;
};

class FiniteStackBase {
 public:
  FiniteStackBase(unsigned char* storage, std::uint32_t capacity, std::uint32_t elementSize);
  FiniteStackBase(FiniteStackBase const&) = delete;
  FiniteStackBase& operator=(FiniteStackBase const&) = delete;

  // The storage of a new top element; throws StackFull when there is no room.
  void* Allocate(std::uint32_t elementSize);
  // Pops the top element when given its address; any other address is ignored.
  void Release(void const* element);
  // Pops n elements and returns the number of bytes popped.
  std::size_t Pop(std::uint32_t n);

  std::uint32_t Count() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

 protected:
  // The element d places below the top (0 is the top).
  unsigned char* AtDepthAddress(std::uint32_t d) const {
    assert(d < m_count);
    return m_top + std::size_t(d) * m_elementSize;
  }

 private:
  unsigned char* m_begin;
  unsigned char* m_end;
  std::uint32_t m_elementSize;
  std::uint32_t m_count = 0;
  // The stack grows downward: an empty stack has its top at the end.
  unsigned char* m_top;
};

template <typename T, std::uint32_t N>
class FiniteStack : public FiniteStackBase {
 public:
  FiniteStack() : FiniteStackBase(m_storage, N, sizeof(T)) {}
  ~FiniteStack() { PopAll(); }

  // Constructs a new top element in place; throws StackFull when all N are in use.
  template <typename... Args>
  T& Push(Args&&... args) {
    void* const place = Allocate(sizeof(T));
    try {
      return *::new (place) T(std::forward<Args>(args)...);
    } catch (...) {
      FiniteStackBase::Release(place);
      throw;
    }
  }

  T& Top() { return AtDepth(0); }
  T& AtDepth(std::uint32_t d) { return *std::launder(reinterpret_cast<T*>(AtDepthAddress(d))); }
  T const& AtDepth(std::uint32_t d) const { return *std::launder(reinterpret_cast<T const*>(AtDepthAddress(d))); }

  void Pop() { Pop(1); }
  void Pop(std::uint32_t n) {
    assert(n <= Count());
    for (std::uint32_t d = 0; d < n; ++d) AtDepth(d).~T();
    FiniteStackBase::Pop(n);
  }
  // Destroys the elements from the newest to the oldest.
  void PopAll() { Pop(Count()); }

 private:
  alignas(T) unsigned char m_storage[sizeof(T) * N];
};

class StackBase {
 public:
  // The storage is the first piece; elements sit at its end, in whole elements.
  StackBase(Data storage, std::uint32_t elementSize);
  ~StackBase();
  StackBase(StackBase const&) = delete;
  StackBase& operator=(StackBase const&) = delete;

  // The storage of a new top element, adding a piece when the current one is full. Parsers
  // push and pop at every token: the steps within a piece need no call.
  void* Allocate() {
    if (m_top == m_current->begin) AddPiece();
    m_top -= m_elementSize;
    ++m_count;
    return m_top;
  }
  void Pop() {
    assert(m_count != 0);
    --m_count;
    m_top += m_elementSize;
    if (m_top == m_current->end) RemovePiece();
  }
  void Pop(std::uint32_t n) {
    assert(n <= m_count);
    if (n < m_count) {
      std::size_t const bytes = std::size_t(n) * m_elementSize;
      if (bytes < static_cast<std::size_t>(m_current->end - m_top)) {
        m_count -= n;
        m_top += bytes;
        return;
      }
    }
    PopAcrossPieces(n);
  }
  // Pops everything and frees every heap piece, the spare included.
  void PopAll();
  // The top element, which a piece is never left without.
  void* TopAddress() const {
    assert(m_count != 0);
    return m_top;
  }
  // The element d places below the top (0 is the top), across pieces.
  void* AtDepth(std::uint32_t d) const {
    // Parsers read the top few elements at every step: answer those without a call.
    std::size_t const offset = std::size_t(d) * m_elementSize;
    if (offset < static_cast<std::size_t>(m_current->end - m_top)) return m_top + offset;
    return AtDepthBelowCurrentPiece(d);
  }

  std::uint32_t Count() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

 protected:
  void AddPiece();
  void RemovePiece();

 private:
  void* AtDepthBelowCurrentPiece(std::uint32_t d) const;
  void PopAcrossPieces(std::uint32_t n);

  StackPiece m_first;
  std::uint32_t m_elementSize;
  StackPiece* m_current;
  StackPiece* m_spare = nullptr;
  std::uint32_t m_count = 0;
  // Elements grow downward within a piece.
  unsigned char* m_top;
};

template <typename T>
class StackOf : public StackBase {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "heap pieces are only aligned as operator new aligns");

 public:
  explicit StackOf(Data storage) : StackBase(AlignedEnd(storage), sizeof(T)) {}
  ~StackOf() { PopAll(); }

  // Constructs a new top element in place; when its constructor throws, the stack is as before.
  template <typename... Args>
  T& Push(Args&&... args) {
    void* const place = Allocate();
    try {
      return *::new (place) T(std::forward<Args>(args)...);
    } catch (...) {
      StackBase::Pop();
      throw;
    }
  }

  T& Top() { return *std::launder(static_cast<T*>(StackBase::TopAddress())); }
  T const& Top() const { return *std::launder(static_cast<T const*>(StackBase::TopAddress())); }
  T& AtDepth(std::uint32_t d) { return *std::launder(static_cast<T*>(StackBase::AtDepth(d))); }
  T const& AtDepth(std::uint32_t d) const { return *std::launder(static_cast<T const*>(StackBase::AtDepth(d))); }

  void Pop() {
    Top().~T();
    StackBase::Pop();
  }
  void Pop(std::uint32_t n) {
    assert(n <= Count());
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (std::uint32_t d = 0; d < n; ++d) AtDepth(d).~T();
    }
    StackBase::Pop(n);
  }
  void PopAll() { Pop(Count()); }

 private:
  // Elements are placed backwards from the end, so it is the end that must be aligned.
  static Data AlignedEnd(Data storage) {
    std::size_t const surplus = reinterpret_cast<std::uintptr_t>(storage.end()) % alignof(T);
    if (surplus > storage.size()) return Data(storage.begin(), storage.begin());
    return Data(storage.begin(), storage.end() - surplus);
  }
};

class StackAllocatorBase {
 public:
  // Allocations are multiples of this many bytes and start at addresses aligned to it.
  static constexpr std::size_t kGranule = 16;

  // The storage is the first piece; its beginning is rounded up to a multiple of 16.
  explicit StackAllocatorBase(Data storage);
  ~StackAllocatorBase();
  StackAllocatorBase(StackAllocatorBase const&) = delete;
  StackAllocatorBase& operator=(StackAllocatorBase const&) = delete;

  // Length rounded up to a multiple of 16 (0 counts as 16), taken from the current piece or a
  // new one. Throws RequiredValueWouldOverflow, changing nothing, when the rounded length or
  // its piece cannot be expressed.
  void* Allocate(std::size_t length);
  // Makes current a piece of at least this much storage: the spare when large enough, else a
  // new one of the larger of the length and twice the current piece's storage.
  void AddPiece(std::size_t length);
  // Allocates such a piece ahead of need and keeps it as the spare.
  void AllocatePiece(std::size_t length);
  // Frees the spare piece.
  void ReleasePiece() noexcept;
  // Frees the spare; a heap piece that is current becomes the spare and its previous current.
  void RemovePiece() noexcept;
  // Gives back everything from the pointer on; it must lie in the current piece.
  void Release(void* pointer) noexcept;
  // Gives back everything from the pointer on, across pieces.
  void ReleaseTo(void* pointer) noexcept {
    // Evaluation releases to its mark after nearly every value, and usually nothing was taken
    // since: that needs no call. An empty current piece still goes the long way, which may
    // remove it.
    if (pointer == m_free && m_free != m_current->begin) return;
    ReleaseAcrossPieces(pointer);
  }
  void ReleaseAll() noexcept;

  // Where the next allocation starts when it fits the current piece.
  void* FreePointer() const { return m_free; }

 private:
  bool InCurrentPiece(void const* pointer) const;
  void ReleaseAcrossPieces(void* pointer) noexcept;

  StackPiece m_first;
  StackPiece* m_current;
  StackPiece* m_spare = nullptr;
  // Memory grows upward within a piece.
  unsigned char* m_free;
};

template <std::size_t N>
class StackAllocator : public StackAllocatorBase {
 public:
  StackAllocator() : StackAllocatorBase(Data(m_storage, m_storage + N)) {}

 private:
  alignas(kGranule) unsigned char m_storage[N];
};

// Gives back, when it ends, everything allocated from the allocator during its life.
class StackLeveler {
 public:
  explicit StackLeveler(StackAllocatorBase& allocator)
      : m_allocator(allocator), m_saved(allocator.FreePointer()) {}
  ~StackLeveler() { m_allocator.ReleaseTo(m_saved); }
  StackLeveler(StackLeveler const&) = delete;
  StackLeveler& operator=(StackLeveler const&) = delete;

 private:
  StackAllocatorBase& m_allocator;
  void* m_saved;
};
