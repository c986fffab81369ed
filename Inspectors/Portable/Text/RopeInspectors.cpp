#include "Inspectors/Portable/Text/RopeInspectors.h"

#include <cstring>
#include <new>

#include "Core/Streams/PatternMatcher.h"
#include "Inspectors/Portable/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* rope::TypeName() { return "rope"; }

namespace zln_detail {

namespace {

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The inline bytes or the shared string follow the node in the same allocation.
constexpr std::size_t kNodeSize = (sizeof(RopeNode) + alignof(inspector_string) - 1) /
                                  alignof(inspector_string) * alignof(inspector_string);

}  // namespace

RopeNode* RopeNode::Make(RopeNode* left, ConstData piece, inspector_string const* whole, RopeNode* right) {
  bool const shared = whole && piece.size() > kInlinePiece;
  std::size_t const extra = shared ? sizeof(inspector_string) : piece.size();
  void* const memory = ::operator new(kNodeSize + extra);
  RopeNode* const node = ::new (memory) RopeNode();
  unsigned char* const after = static_cast<unsigned char*>(memory) + kNodeSize;
  if (shared) {
    auto const* text = ::new (after) inspector_string(*whole);
    node->m_pieceBegin = text->BeginByte();
  } else {
    if (!piece.empty()) std::memcpy(after, piece.begin(), piece.size());
    node->m_pieceBegin = after;
  }
  node->m_shared = shared;
  node->m_pieceSize = piece.size();
  node->m_left = left;
  node->m_right = right;
  std::uint64_t length = piece.size();
  if (left) length = SaturatingSum(length, left->m_length);
  if (right) length = SaturatingSum(length, right->m_length);
  node->m_length = length;
  return node;
}

void RopeNode::Free() noexcept {
  void* const memory = this;
  if (m_shared) {
    std::launder(reinterpret_cast<inspector_string*>(static_cast<unsigned char*>(memory) + kNodeSize))
        ->~inspector_string();
  }
  this->~RopeNode();
  ::operator delete(memory);
}

void RopeNode::Release(RopeNode const* released) noexcept {
  // Nodes whose left subtree is being released while their right one still waits are chained
  // through their own m_left, so that releasing takes no memory and no stack, however deep.
  RopeNode* waiting = nullptr;
  RopeNode* node = const_cast<RopeNode*>(released);
  for (;;) {
    if (node && node->m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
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

// A node over two retained children; on failure the children's references go back.
rope Joined(RopeNode const* left, ConstData piece, inspector_string const* whole, RopeNode const* right) {
  RopeNode* const l = Retained(left);
  RopeNode* const r = Retained(right);
  try {
    return rope::Adopt(RopeNode::Make(l, piece, whole, r));
  } catch (...) {
    RopeNode::Release(l);
    RopeNode::Release(r);
    throw;
  }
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

rope& rope::operator=(rope&& other) noexcept {
  if (this != &other) {
    RopeNode* const previous = m_node;
    m_node = other.m_node;
    other.m_node = nullptr;
    RopeNode::Release(previous);
  }
  return *this;
}

rope::~rope() { RopeNode::Release(m_node); }

rope rope_of(inspector_string const& text) { return rope(text); }

rope Concatenate(rope const& left, inspector_string const& right) {
  return Joined(left.Node(), right.Bytes(), &right, nullptr);
}

rope Concatenate(inspector_string const& left, rope const& right) {
  return Joined(nullptr, left.Bytes(), &left, right.Node());
}

rope Concatenate(rope const& left, rope const& right) {
  return Joined(left.Node(), ConstData(), nullptr, right.Node());
}

integer length_of(rope const& text) {
  std::uint64_t const length = text.Length();
  return integer(length > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(length));
}

namespace {

std::uint64_t FlattenedLength(rope const& text) {
  std::uint64_t const length = text.Length();
  if (length >= kMaximumRopeText) throw RopeTooLong();
  return length;
}

}  // namespace

inspector_string AsString(rope const& text) {
  std::uint64_t const length = FlattenedLength(text);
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
  (void)FlattenedLength(text);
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
