#include "Inspectors/Portable/Text/RopeInspectors.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "Core/Streams/PatternMatcher.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/ValueSize.h"

char const* rope::TypeName() { return "rope"; }

namespace zln_detail {

namespace {

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The inline bytes or the shared string follow the node in the same allocation.
constexpr std::size_t kNodeSize = (sizeof(RopeNode) + alignof(inspector_string) - 1) /
                                  alignof(inspector_string) * alignof(inspector_string);
// Every node takes the same memory, room for the largest piece it can hold: a chain of joins
// frees one node as it makes the next, and the allocator hands the same block back at once
// only when the sizes agree.
constexpr std::size_t kNodeMemory =
    kNodeSize + (sizeof(inspector_string) > RopeNode::kInlinePiece ? sizeof(inspector_string)
                                                                   : RopeNode::kInlinePiece);

// A few node blocks freed on this thread, handed out again before the allocator is asked: a chain
// of joins frees one node as it makes the next. Blocks come from operator new whatever thread
// frees them, so any thread may keep any block. The state is plain data, which lives as long as
// the thread; the keeper's destructor returns the blocks and marks the state closed, after which
// (ropes released by static destructors) blocks go straight back to the allocator.
struct NodeBlocks {
  static constexpr unsigned kKept = 16;
  void* blocks[kKept];
  unsigned count;
  bool closed;
};
thread_local NodeBlocks t_nodeBlocks{};

struct NodeBlocksKeeper {
  NodeBlocksKeeper() = default;
  NodeBlocksKeeper(NodeBlocksKeeper const&) = delete;
  NodeBlocksKeeper& operator=(NodeBlocksKeeper const&) = delete;
  ~NodeBlocksKeeper() {
    NodeBlocks& kept = t_nodeBlocks;
    while (kept.count != 0) ::operator delete(kept.blocks[--kept.count]);
    kept.closed = true;
  }
};

// The calling thread's blocks; the keeper is made on first use, before any block is kept, so
// that it outlives them.
NodeBlocks& KeptNodeBlocks() {
  thread_local NodeBlocksKeeper const keeper;
  (void)keeper;
  return t_nodeBlocks;
}

// Under the address sanitizer every block goes back to the allocator at once, so that a node
// used after its release is reported instead of being handed to the next join. g++ says so with
// __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepNodeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepNodeBlocks = false;
#else
constexpr bool kKeepNodeBlocks = true;
#endif
#else
constexpr bool kKeepNodeBlocks = true;
#endif

void* TakeNodeBlock() {
  if (!kKeepNodeBlocks) return ::operator new(kNodeMemory);
  NodeBlocks& kept = KeptNodeBlocks();
  if (kept.count != 0) return kept.blocks[--kept.count];
  return ::operator new(kNodeMemory);
}

void GiveNodeBlock(void* block) noexcept {
  if (!kKeepNodeBlocks) {
    ::operator delete(block);
    return;
  }
  NodeBlocks& kept = KeptNodeBlocks();
  if (kept.count == NodeBlocks::kKept || kept.closed) {
    ::operator delete(block);
    return;
  }
  kept.blocks[kept.count++] = block;
}

}  // namespace

// Reads the state without making the keeper: a thread past its keeper still answers.
unsigned KeptRopeNodeBlocks() noexcept { return t_nodeBlocks.count; }

RopeNode* RopeNode::Allocate(RopeNode* left, std::uint64_t pieceSize, RopeNode* right) {
  void* const memory = TakeNodeBlock();
  RopeNode* const node = ::new (memory) RopeNode();
  node->m_pieceSize = pieceSize;
  node->m_left = left;
  node->m_right = right;
  std::uint64_t length = pieceSize;
  if (left) length = SaturatingSum(length, left->m_length);
  if (right) length = SaturatingSum(length, right->m_length);
  node->m_length = length;
  return node;
}

unsigned char* RopeNode::After() noexcept { return reinterpret_cast<unsigned char*>(this) + kNodeSize; }

RopeNode* RopeNode::Make(RopeNode* left, ConstData piece, inspector_string const* whole, RopeNode* right) {
  if (piece.size() <= kInlinePiece) return MakeInline(left, piece, ConstData(), right);
  if (!whole) throw std::length_error("rope piece too long for its node");
  RopeNode* const node = Allocate(left, piece.size(), right);
  auto const* text = ::new (node->After()) inspector_string(*whole);
  node->m_pieceBegin = text->BeginByte();
  node->m_shared = true;
  return node;
}

RopeNode* RopeNode::MakeExtended(RopeNode* left, RopeNode const& edge, ConstData more, RopeNode* right) {
  std::size_t const kept = edge.m_pieceSize;
  std::size_t const size = kept + more.size();
  if (edge.m_shared || size > kInlinePiece) throw std::length_error("rope piece too long for its node");
  RopeNode* const node = Allocate(left, size, right);
  unsigned char* const after = node->After();
  // The edge's whole inline area at a fixed size, which compiles to a few moves instead of a call;
  // the bytes past its piece are overwritten or never read.
  std::memcpy(after, const_cast<RopeNode&>(edge).After(), kInlinePiece);
  if (!more.empty()) std::memcpy(after + kept, more.begin(), more.size());
  node->m_pieceBegin = after;
  return node;
}

RopeNode* RopeNode::MakeInline(RopeNode* left, ConstData first, ConstData second, RopeNode* right) {
  std::size_t const size = first.size() + second.size();
  // Callers keep to the bound; a longer piece would write past the node.
  if (first.size() > kInlinePiece || size > kInlinePiece) throw std::length_error("rope piece too long for its node");
  RopeNode* const node = Allocate(left, size, right);
  unsigned char* const after = node->After();
  if (!first.empty()) std::memcpy(after, first.begin(), first.size());
  if (!second.empty()) std::memcpy(after + first.size(), second.begin(), second.size());
  node->m_pieceBegin = after;
  return node;
}

void RopeNode::Free() noexcept {
  void* const memory = this;
  if (m_shared) {
    std::launder(reinterpret_cast<inspector_string*>(static_cast<unsigned char*>(memory) + kNodeSize))
        ->~inspector_string();
  }
  this->~RopeNode();
  GiveNodeBlock(memory);
}

// A count of 1 is the caller's own reference: nobody else can copy it meanwhile, so the last
// release of a node needs no read-modify-write; the load acquires what earlier holders did, as the
// decrement would. A chain torn down from its top finds every node at 1.
bool RopeNode::LastReference(RopeNode const& node) noexcept {
  return node.m_references.load(std::memory_order_acquire) == 1 ||
         node.m_references.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

void RopeNode::Release(RopeNode const* released) noexcept {
  // Nodes whose left subtree is being released while their right one still waits are chained
  // through their own m_left, so that releasing takes no memory and no stack, however deep.
  RopeNode* waiting = nullptr;
  RopeNode* node = const_cast<RopeNode*>(released);
  for (;;) {
    if (node && LastReference(*node)) {
      RopeNode* const left = node->m_left;
      RopeNode* const right = node->m_right;
      if (left && right) {
        node->m_left = waiting;
        waiting = node;
        node = left;
        continue;
      }
      node->Free();
      node = left ? left : right;
      continue;
    }
    if (!waiting) return;
    node = waiting;
    waiting = waiting->m_left;
    RopeNode* const right = node->m_right;
    node->Free();
    node = right;
  }
}

}  // namespace zln_detail

using zln_detail::RopeNode;

namespace {

RopeNode* Retained(RopeNode const* node) {
  if (node) node->Retain();
  return const_cast<RopeNode*>(node);
}

// A node made over the two children, retained for it; on failure their references go back.
template <typename Make>
rope JoinedOver(RopeNode const* left, RopeNode const* right, Make make) {
  RopeNode* const l = Retained(left);
  RopeNode* const r = Retained(right);
  try {
    return rope::Adopt(make(l, r));
  } catch (...) {
    RopeNode::Release(l);
    RopeNode::Release(r);
    throw;
  }
}

rope Joined(RopeNode const* left, ConstData piece, inspector_string const* whole, RopeNode const* right) {
  return JoinedOver(left, right, [&](RopeNode* l, RopeNode* r) { return RopeNode::Make(l, piece, whole, r); });
}

rope JoinedInline(RopeNode const* left, ConstData first, ConstData second, RopeNode const* right) {
  return JoinedOver(left, right,
                    [&](RopeNode* l, RopeNode* r) { return RopeNode::MakeInline(l, first, second, r); });
}

bool MergeFits(ConstData first, ConstData second) {
  return first.size() <= RopeNode::kInlinePiece && second.size() <= RopeNode::kInlinePiece - first.size();
}

}  // namespace

rope::rope(inspector_string const& piece) : m_node(RopeNode::Make(nullptr, piece.Bytes(), &piece, nullptr)) {}

rope::rope(rope const& other) noexcept : m_node(Retained(other.m_node)) {}

rope& rope::operator=(rope const& other) noexcept {
  RopeNode* const previous = m_node;
  m_node = Retained(other.m_node);
  RopeNode::Release(previous);
  return *this;
}

rope rope_of(inspector_string const& text) { return rope(text); }

// A short piece joined beside a short inline piece at the edge of the tree goes into a copy of
// that edge node instead of a node over it: the copy is bounded by kInlinePiece, so "&" stays
// constant-time, and a chain of short joins makes a tree several times shallower and smaller,
// which is what walking and releasing it cost. The old node is not changed; whoever holds it
// keeps its text.
rope Concatenate(rope const& left, inspector_string const& right) {
  RopeNode const* const edge = left.Node();
  ConstData const piece = right.Bytes();
  if (edge && !edge->Right() && edge->InlinePiece() && MergeFits(edge->Piece(), piece)) {
    return JoinedOver(edge->Left(), nullptr,
                      [&](RopeNode* l, RopeNode* r) { return RopeNode::MakeExtended(l, *edge, piece, r); });
  }
  return Joined(edge, piece, &right, nullptr);
}

rope Concatenate(inspector_string const& left, rope const& right) {
  RopeNode const* const edge = right.Node();
  ConstData const piece = left.Bytes();
  if (edge && !edge->Left() && edge->InlinePiece() && MergeFits(piece, edge->Piece())) {
    return JoinedInline(nullptr, piece, edge->Piece(), edge->Right());
  }
  return Joined(nullptr, piece, &left, edge);
}

rope Concatenate(rope const& left, rope const& right) {
  return Joined(left.Node(), ConstData(), nullptr, right.Node());
}

integer length_of(rope const& text) {
  std::uint64_t const length = text.Length();
  return integer(length > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(length));
}

inspector_string AsString(rope const& text) {
  std::uint64_t const length = text.Length();
  CheckValueSize(length);
  AutoUString<UTF8> flat(UTF8(), length, length);
  // Filled from the end, since the length is known and chains of "&" grow to the left.
  unsigned char* out = flat.end();
  text.VisitPiecesBackwards([&](ConstData piece) {
    out -= piece.size();
    if (!piece.empty()) std::memcpy(out, piece.begin(), piece.size());
  });
  return inspector_string(flat);
}

AutoUString<UTF8>& operator<<(AutoUString<UTF8>& out, rope const& text) {
  (void)CheckedJoinedSize(out.SizeInUnits(), text.Length());
  text.VisitPieces([&](ConstData piece) {
    out += UStringRef<UTF8>(piece.begin(), piece.end());
    return true;
  });
  return out;
}

bool Contains(rope const& text, inspector_string const& part) {
  if (part.empty()) return true;
  PatternMatcher const matcher(part.Bytes());
  MatchLoop loop(matcher);
  bool started = false;
  bool const walkedToEnd = text.VisitPieces([&](ConstData piece) {
    if (started) {
      loop.Continue(piece);
    } else {
      loop.Start(piece);
      started = true;
    }
    return !loop.Found();
  });
  return !walkedToEnd;
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<rope, NotFingerprintable> const ropeType;
NamedGlobalProperty<rope> const ropeOfString("rope", "ropes", rope_of, DependsOnlyOnParameters);
Property<rope, integer> const lengthOfRope("length", "lengths", length_of, DependsOnlyOnParameters);
OperatorConcatenate<rope, inspector_string, rope> const ropeAndString(DependsOnlyOnParameters);
OperatorConcatenate<inspector_string, rope, rope> const stringAndRope(DependsOnlyOnParameters);
OperatorConcatenate<rope, rope, rope> const ropeAndRope(DependsOnlyOnParameters);
RelationContains<rope, inspector_string> const ropeContains(DependsOnlyOnParameters);
Cast<rope, inspector_string> const ropeAsString("string", AsString, DependsOnlyOnParameters);

}  // namespace
