#pragma once
// rope: the language's "rope", text joined lazily. A rope is a tree of pieces (left rope, piece,
// right rope) whose text is the left rope's, then the piece, then the right rope's. "&" makes one
// new node over its operands and copies no text of theirs; only the cast to "string" flattens.
//
// Nodes share ownership of their children: a rope value kept beyond the evaluation that built
// it (in a cache, in a fold's state, in a copy the caller holds) keeps its whole tree alive, and
// releasing it frees only the nodes no other rope shares. A node may be shared by several
// parents, so one tree can describe text far longer than the memory it takes; lengths therefore
// stop at the largest 64-bit count instead of wrapping, and flattening refuses text longer than
// one value may hold (ValueTooLarge, Engine/ValueSize.h) before it takes any memory.
//
// Walking a tree never recurses: a chain of 100,000 "&" is a tree that deep.

#include <atomic>
#include <cstdint>
#include <vector>

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

namespace zln_detail {

// The freed node blocks the calling thread keeps for its next joins: none once the thread's
// thread-local objects are destroyed, so that no block outlives it.
unsigned KeptRopeNodeBlocks() noexcept;

// One node of a rope tree. Pieces of up to kInlinePiece bytes are copied into the node's own
// allocation; longer ones share the string's body.
class RopeNode {
 public:
  static constexpr std::uint64_t kInlinePiece = 96;

  // A node of count 1 over the two children (either may be null), whose references it takes.
  static RopeNode* Make(RopeNode* left, ConstData piece, inspector_string const* whole, RopeNode* right);
  // A node of count 1 whose inline piece is the two texts one after the other (together at most
  // kInlinePiece bytes), over the two children as Make takes them.
  static RopeNode* MakeInline(RopeNode* left, ConstData first, ConstData second, RopeNode* right);
  // A node of count 1 whose inline piece is the edge node's inline piece followed by `more`.
  static RopeNode* MakeExtended(RopeNode* left, RopeNode const& edge, ConstData more, RopeNode* right);

  void Retain() const noexcept { m_references.fetch_add(1, std::memory_order_relaxed); }
  // Frees the node when this was its last reference, and so on down the tree, without recursion.
  static void Release(RopeNode const* node) noexcept;

  RopeNode const* Left() const { return m_left; }
  RopeNode const* Right() const { return m_right; }
  ConstData Piece() const { return ConstData(m_pieceBegin, m_pieceBegin + m_pieceSize); }
  // Whether the piece lives in the node's own allocation.
  bool InlinePiece() const { return !m_shared; }
  // The byte length of the whole subtree's text, at most UINT64_MAX.
  std::uint64_t Length() const { return m_length; }

 private:
  RopeNode() = default;
  ~RopeNode() = default;
  // The memory of a node and its piece, with its children and length set.
  static RopeNode* Allocate(RopeNode* left, std::uint64_t pieceSize, RopeNode* right);
  unsigned char* After() noexcept;
  // Destroys the piece and frees the memory; the children are the caller's to release.
  void Free() noexcept;
  // Drops one reference; whether it was the last.
  static bool LastReference(RopeNode const& node) noexcept;

  mutable std::atomic<std::uint64_t> m_references{1};
  // While a subtree is being released, m_left links the nodes still waiting for their right child.
  RopeNode* m_left = nullptr;
  RopeNode* m_right = nullptr;
  std::uint64_t m_length = 0;
  unsigned char const* m_pieceBegin = nullptr;
  std::uint64_t m_pieceSize = 0;
  // Set when the piece is an inspector_string placed after the node.
  bool m_shared = false;
};

}  // namespace zln_detail

class rope {
 public:
  // The empty rope: no node.
  rope() = default;
  // A rope of one piece, a copy of the text.
  explicit rope(inspector_string const& piece);
  rope(rope const& other) noexcept;
  rope(rope&& other) noexcept : m_node(other.m_node) { other.m_node = nullptr; }
  rope& operator=(rope const& other) noexcept;
  rope& operator=(rope&& other) noexcept {
    if (this != &other) {
      zln_detail::RopeNode* const previous = m_node;
      m_node = other.m_node;
      other.m_node = nullptr;
      if (previous) zln_detail::RopeNode::Release(previous);
    }
    return *this;
  }
  // Inline: the moved-from temporaries of a chain of "&" hold no node.
  ~rope() {
    if (m_node) zln_detail::RopeNode::Release(m_node);
  }

  // The byte length of the text, at most UINT64_MAX.
  std::uint64_t Length() const { return m_node ? m_node->Length() : 0; }

  // Calls visit(ConstData piece) for every piece in text order until it answers false; answers
  // whether the walk went to the end. Gives the host's interruption policy its chance on the
  // way, since a tree sharing its nodes may hold far more pieces than it has nodes.
  template <typename Visit>
  bool VisitPieces(Visit&& visit) const;

  // The same from the last piece to the first. Chains of "&" grow to the left, and walking them
  // backwards stacks no node.
  template <typename Visit>
  void VisitPiecesBackwards(Visit&& visit) const;

  // The node of the tree, for the joining functions; null for the empty rope.
  zln_detail::RopeNode const* Node() const { return m_node; }
  // Takes a node with its reference.
  static rope Adopt(zln_detail::RopeNode* node) {
    rope result;
    result.m_node = node;
    return result;
  }

  // "rope".
  static char const* TypeName();

 private:
  // The pieces in text order, or from the last to the first, until visit answers false.
  template <bool kForwards, typename Visit>
  bool Walk(Visit&& visit) const;

  zln_detail::RopeNode* m_node = nullptr;
};

template <typename Visit>
bool rope::VisitPieces(Visit&& visit) const {
  return Walk<true>(visit);
}

template <typename Visit>
void rope::VisitPiecesBackwards(Visit&& visit) const {
  Walk<false>([&](ConstData piece) {
    visit(piece);
    return true;
  });
}

template <bool kForwards, typename Visit>
bool rope::Walk(Visit&& visit) const {
  // In order: down the near spine, then the piece, then the far subtree. Only nodes whose piece
  // and far subtree are still to come are stacked.
  std::vector<zln_detail::RopeNode const*> waiting;
  zln_detail::RopeNode const* node = m_node;
  std::uint32_t sinceCheck = 0;
  for (;;) {
    while (node) {
      waiting.push_back(node);
      node = kForwards ? node->Left() : node->Right();
    }
    if (waiting.empty()) return true;
    node = waiting.back();
    waiting.pop_back();
    if (++sinceCheck == 4096) {
      sinceCheck = 0;
      Check_For_Inspector_Interruption();
    }
    if (!visit(node->Piece())) return false;
    node = kForwards ? node->Right() : node->Left();
  }
}

rope rope_of(inspector_string const& text);
rope Concatenate(rope const& left, inspector_string const& right);
rope Concatenate(inspector_string const& left, rope const& right);
rope Concatenate(rope const& left, rope const& right);

// The byte length, at most the largest integer.
integer length_of(rope const& text);
// A fresh string of the text; throws ValueTooLarge past the value bound.
inspector_string AsString(rope const& text);
// Appends the text in tree order to out, a value being built (ValueTooLarge as above, for the
// text out would hold).
AutoUString<UTF8>& operator<<(AutoUString<UTF8>& out, rope const& text);
// Whether the text holds the bytes of the string, a match possibly straddling any number of
// pieces; the empty string is always held.
bool Contains(rope const& text, inspector_string const& part);
