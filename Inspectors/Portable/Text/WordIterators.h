#pragma once
// The states of "substrings separated by", "before", "after" and "between" a delimiter. The
// delimiter's occurrences cut the string into pieces (one more than there are occurrences);
// each phrase yields a run of them, as substrings of the string, so that the text around each
// piece stays reachable. Occurrences are found left to right and consumed whole, so they never
// overlap; an empty delimiter never occurs.

#include "Inspectors/Portable/Text/SubstringInspectors.h"

class word_iterator {
 public:
  enum Kind : unsigned char { Separated, Before, After, Between };

  explicit word_iterator(Kind kind) : m_kind(kind) {}

  void Start(inspector_string const& delimiter, Of, inspector_string const& text);
  bool Finished() const { return m_finished; }
  // The next piece; throws NoSuchObject after the last.
  substring Next(inspector_string const& delimiter, Of, inspector_string const& text);

 private:
  // The pieces every kind skips at its start and its end.
  bool SkipsFirst() const { return m_kind == After || m_kind == Between; }
  bool YieldsLast() const { return m_kind == Separated || m_kind == After; }

  Kind m_kind;
  bool m_finished = true;
  TextCursor m_cursor;
  // The delimiter's characters, as CharLength counts them.
  std::uint64_t m_delimiterLength = 0;
};

// Every piece.
class word_separated_iterator : public word_iterator {
 public:
  word_separated_iterator() : word_iterator(Separated) {}
};

// Every piece that an occurrence follows.
class word_before_iterator : public word_iterator {
 public:
  word_before_iterator() : word_iterator(Before) {}
};

// Every piece that follows an occurrence.
class word_after_iterator : public word_iterator {
 public:
  word_after_iterator() : word_iterator(After) {}
};

// Every piece between two occurrences.
class word_between_iterator : public word_iterator {
 public:
  word_between_iterator() : word_iterator(Between) {}
};
