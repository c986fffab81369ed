#pragma once
// An element type for container tests: it keeps a value and tells a shared tally of its
// constructions and destructions, and can refuse to be constructed.

#include <stdexcept>
#include <vector>

struct Tally {
  int constructed = 0;
  std::vector<int> destroyed;
};

class Counted {
 public:
  Counted(Tally& tally, int value, bool fail = false) : m_tally(tally), m_value(value) {
    if (fail) throw std::runtime_error("construction refused");
    ++m_tally.constructed;
  }
  ~Counted() { m_tally.destroyed.push_back(m_value); }
  int Value() const { return m_value; }

 private:
  Tally& m_tally;
  int m_value;
};
