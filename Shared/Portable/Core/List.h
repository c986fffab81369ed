#pragma once
// An intrusive doubly linked list. Nodes belong to their owners, not to the list, and remove
// themselves from it when destroyed. Loops walking a list are registered with it, so that a
// node may be removed (the current one included) or inserted while a walk is under way.

#include <cassert>
#include <cstdint>

// Where List::Add puts a node: at one end of the list, or on one side of a node or a loop.
enum SequenceEnd : unsigned char { BeforeStart, AfterEnd };
enum SequenceSide : unsigned char { Before, After };

template <typename SequenceType, typename NodeType>
class SequenceLoop;

// The loop bookkeeping of a sequence: the chain of the loops walking it, and their adjustment
// when nodes come and go.
template <typename SequenceType, typename NodeType>
class Sequence {
 public:
  Sequence() = default;
  Sequence(Sequence const&) = delete;
  Sequence& operator=(Sequence const&) = delete;

 protected:
  using LoopType = SequenceLoop<SequenceType, NodeType>;

  // Loops that outlive the sequence are ended, so that they never reach back into it.
  ~Sequence() {
    while (m_loops) m_loops->End();
  }

  // Before a node is unlinked: a loop standing on it moves into the gap the node leaves; a loop
  // in a gap next to it keeps the gap's new neighbour.
  void WillRemove(NodeType* node) {
    for (LoopType* loop = m_loops; loop; loop = loop->m_nextLoop) {
      if (loop->m_current == node) {
        loop->m_current = nullptr;
        loop->m_forwardNext = node->Next();
        loop->m_backwardNext = node->Previous();
      } else if (loop->m_forwardNext == node) {
        loop->m_forwardNext = node->Next();
      } else if (loop->m_backwardNext == node) {
        loop->m_backwardNext = node->Previous();
      }
    }
  }

  // After a node is linked in: a loop standing in a gap that the node now fills from one side
  // takes it as that side's neighbour. A loop on a node has no gap, and an ended loop stays ended.
  void DidAddFirst(NodeType* node) {
    for (LoopType* loop = m_loops; loop; loop = loop->m_nextLoop)
      if (loop->InGap() && !loop->m_backwardNext) loop->m_backwardNext = node;
  }
  void DidAddLast(NodeType* node) {
    for (LoopType* loop = m_loops; loop; loop = loop->m_nextLoop)
      if (loop->InGap() && !loop->m_forwardNext) loop->m_forwardNext = node;
  }
  void DidAddBefore(NodeType* node, NodeType* where) {
    for (LoopType* loop = m_loops; loop; loop = loop->m_nextLoop)
      if (loop->InGap() && loop->m_forwardNext == where) loop->m_forwardNext = node;
  }
  void DidAddAfter(NodeType* node, NodeType* where) {
    for (LoopType* loop = m_loops; loop; loop = loop->m_nextLoop)
      if (loop->InGap() && loop->m_backwardNext == where) loop->m_backwardNext = node;
  }

 private:
  friend LoopType;
  LoopType* m_loops = nullptr;
};

// A forward walk over a sequence that stays valid while nodes are removed and inserted:
//   for (List::Loop loop(list); !loop.Ended(); loop.Advance()) { ... loop.Current() ... }
// Current() is null after the current node was removed; Advance then goes on with the node that
// followed it (or with whatever was inserted in its place).
template <typename SequenceType, typename NodeType>
class SequenceLoop {
 public:
  explicit SequenceLoop(SequenceType& sequence)
      : m_current(sequence.First()), m_sequence(&sequence), m_ended(m_current == nullptr) {
    LoopType*& chain = Chain();
    m_nextLoop = chain;
    if (chain) chain->m_previousLoop = this;
    chain = this;
  }
  ~SequenceLoop() { End(); }
  SequenceLoop(SequenceLoop const&) = delete;
  SequenceLoop& operator=(SequenceLoop const&) = delete;

  NodeType* Current() const { return m_current; }
  // True once the loop has run past the last node, or was ended.
  bool Ended() const { return m_ended; }

  void Advance() {
    if (m_current) {
      m_current = m_current->Next();
    } else {
      m_current = m_forwardNext;
      m_forwardNext = m_backwardNext = nullptr;
    }
    if (!m_current) m_ended = true;
  }

  // Takes the loop out of its sequence's chain of loops; it is ended afterwards.
  void End() {
    if (!m_sequence) return;
    if (m_nextLoop) m_nextLoop->m_previousLoop = m_previousLoop;
    (m_previousLoop ? m_previousLoop->m_nextLoop : Chain()) = m_nextLoop;
    m_sequence = nullptr;
    m_nextLoop = m_previousLoop = nullptr;
    m_current = m_forwardNext = m_backwardNext = nullptr;
    m_ended = true;
  }

 private:
  using LoopType = SequenceLoop;
  using SequenceBase = Sequence<SequenceType, NodeType>;
  friend SequenceBase;
  friend SequenceType;

  LoopType*& Chain() const { return m_sequence->m_loops; }
  bool InGap() const { return !m_current && !m_ended; }

  NodeType* m_current;
  // The neighbours of the gap the loop stands in; both null while its current node is in place.
  NodeType* m_forwardNext = nullptr;
  NodeType* m_backwardNext = nullptr;
  SequenceBase* m_sequence;
  LoopType* m_nextLoop = nullptr;
  LoopType* m_previousLoop = nullptr;
  bool m_ended;
};

class List;

class ListNode {
 public:
  ListNode() = default;
  // Removes the node from its list.
  ~ListNode();
  ListNode(ListNode const&) = delete;
  ListNode& operator=(ListNode const&) = delete;

  ListNode* Next() const { return m_next; }
  ListNode* Previous() const { return m_previous; }
  // The list the node is in, or null.
  List* Owner() const { return m_list; }

 private:
  friend class List;
  ListNode* m_next = nullptr;
  ListNode* m_previous = nullptr;
  List* m_list = nullptr;
};

class List : public Sequence<List, ListNode> {
 public:
  using Loop = SequenceLoop<List, ListNode>;

  List() = default;
  // Unlinks the nodes that remain (they are not owned) and ends the loops that remain.
  ~List();

  // A node that is in a list already is taken out of it first.
  void Add(ListNode* node, SequenceEnd end);
  // Inserts next to a node of this list.
  void Add(ListNode* node, SequenceSide side, ListNode* where);
  // Inserts next to the loop's current node; a loop whose current node was removed stands in the
  // gap it left, and the node is put into that gap, behind the loop (Before) or ahead of it (After).
  void Add(ListNode* node, SequenceSide side, Loop& loop);
  void Remove(ListNode* node);
  void RemoveAll();

  ListNode* First() const { return m_first; }
  ListNode* Last() const { return m_last; }
  bool IsEmpty() const { return m_first == nullptr; }
  // Kept as nodes come and go: long lists of registrations are sized before they are walked,
  // and a walk only to count them touches every node once more.
  std::uint32_t Count() const { return m_count; }

 private:
  void Adopt(ListNode* node);

  ListNode* m_first = nullptr;
  ListNode* m_last = nullptr;
  std::uint32_t m_count = 0;
};

// A list node that points to the item it lists.
template <typename T>
class ListLink : public ListNode {
 public:
  explicit ListLink(T* item = nullptr) : m_item(item) {}

  T* Item() const { return m_item; }
  void SetItem(T* item) { m_item = item; }
  ListLink* NextLink() const { return static_cast<ListLink*>(Next()); }
  ListLink* PreviousLink() const { return static_cast<ListLink*>(Previous()); }

 private:
  T* m_item;
};

// A list whose nodes are all ListLinks of T.
template <typename T>
class ListOf : public List {
 public:
  class Loop : public List::Loop {
   public:
    explicit Loop(ListOf& list) : List::Loop(list) {}
    ListLink<T>* Current() const { return static_cast<ListLink<T>*>(List::Loop::Current()); }
    // The current item, or null while the loop stands in a gap.
    T* Item() const {
      ListLink<T>* const link = Current();
      return link ? link->Item() : nullptr;
    }
  };

  void Add(ListLink<T>* link, SequenceEnd end) { List::Add(link, end); }
  void Add(ListLink<T>* link, SequenceSide side, ListLink<T>* where) { List::Add(link, side, where); }
  void Add(ListLink<T>* link, SequenceSide side, List::Loop& loop) { List::Add(link, side, loop); }
  void Remove(ListLink<T>* link) { List::Remove(link); }

  ListLink<T>* First() const { return static_cast<ListLink<T>*>(List::First()); }
  ListLink<T>* Last() const { return static_cast<ListLink<T>*>(List::Last()); }
};
