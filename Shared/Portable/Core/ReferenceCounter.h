#pragma once
// ReferenceCounterPL: a base whose copies share one count, so that the last holder of a
// resource can tell that it is the last. The count is neither atomic nor locked: every copy of
// one object must stay on one thread, or be guarded by the user.

#include <cstdint>

class ReferenceCounterPL {
 public:
  ReferenceCounterPL() = default;
  ReferenceCounterPL(ReferenceCounterPL const& other) { Share(other); }
  ReferenceCounterPL& operator=(ReferenceCounterPL const& other) {
    if (this != &other) {
      ReleaseCounter();
      Share(other);
    }
    return *this;
  }
  virtual ~ReferenceCounterPL() { ReleaseCounter(); }

  // True when no other copy shares this object's count.
  bool IsLastHolder() const { return m_counter == nullptr || *m_counter == 1; }

 private:
  // The count is made only when the object is first copied; the source then counts itself.
  void Share(ReferenceCounterPL const& other) {
    if (other.m_counter == nullptr) other.m_counter = new std::int32_t(1);
    m_counter = other.m_counter;
    ++*m_counter;
  }
  void ReleaseCounter() {
    if (m_counter != nullptr && --*m_counter == 0) delete m_counter;
    m_counter = nullptr;
  }

  mutable std::int32_t* m_counter = nullptr;
};
