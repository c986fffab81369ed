#pragma once
// A count that goes up and down and that any thread may read at any time (connection counts of
// the local server, written out by the metrics exposition). Nothing is locked: the changes are
// atomic read-modify-writes, so concurrent starts and ends of connections never lose a count.

#include <atomic>
#include <cstdint>

class GaugeMetric {
 public:
  explicit GaugeMetric(std::uint64_t initial = 0) : m_value(initial) {}
  GaugeMetric(GaugeMetric const&) = delete;
  GaugeMetric& operator=(GaugeMetric const&) = delete;

  // Arithmetic wraps modulo 2^64: decrementing zero gives the largest value.
  void Increment() { m_value.fetch_add(1, std::memory_order_seq_cst); }
  void Increment(std::uint64_t n) { m_value.fetch_add(n, std::memory_order_seq_cst); }
  // The value before the subtraction: the server compares it with its limit to learn whether
  // this end freed the slot its listeners wait for.
  std::uint64_t Decrement() { return m_value.fetch_sub(1, std::memory_order_seq_cst); }
  void Decrement(std::uint64_t n) { m_value.fetch_sub(n, std::memory_order_seq_cst); }

  // A single untorn store or load; readers see the old or the new value, with no ordering
  // against other memory.
  void Set(std::uint64_t n) { m_value.store(n, std::memory_order_relaxed); }
  std::uint64_t Collect() const { return m_value.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> m_value;
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};
