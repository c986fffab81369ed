/*
 * Keeps one entry per admitted connection and decides under a mutex whether a newcomer gets a
 * slot, if need be by dropping an entry that can give way. Admit creates the entry, Attach makes
 * it evictable, SetIdle and SetProven change whether it may be chosen, and Remove or an eviction
 * erases it. The per-address counts change together with the entries, under the same lock.
 */
#include "Universe/HTTP/ZnHttp/Server/ConnectionShares.h"

#include <algorithm>
#include <utility>

namespace zn {

ConnectionShares::ConnectionShares(std::uint64_t limit) : m_limit(limit) {}

std::map<ConnectionShares::Id, ConnectionShares::Entry>::iterator ConnectionShares::Candidate() {
  auto best = m_entries.end();
  std::uint64_t bestCount = 0;
  for (auto at = m_entries.begin(); at != m_entries.end(); ++at) {
    Entry const& entry = at->second;
    if (entry.proven || !entry.idle || !entry.evictor || entry.address.empty()) continue;
    std::uint64_t const count = m_perAddressCount[entry.address];
    // If one address has two idle entries and another has one, the first wins by 2 to 1, and the
    // lower idleSince then picks between its two.
    if (best == m_entries.end() || count > bestCount ||
        (count == bestCount && entry.idleSince < best->second.idleSince)) {
      best = at;
      bestCount = count;
    }
  }
  return best;
}

bool ConnectionShares::HasCandidate() const {
  return std::any_of(m_entries.begin(), m_entries.end(), [](auto const& item) {
    Entry const& entry = item.second;
    return !entry.proven && entry.idle && entry.evictor && !entry.address.empty();
  });
}

void ConnectionShares::Erase(std::map<Id, Entry>::iterator at) {
  if (!at->second.address.empty()) {
    auto const count = m_perAddressCount.find(at->second.address);
    if (count != m_perAddressCount.end() && --count->second == 0) m_perAddressCount.erase(count);
  }
  m_entries.erase(at);
}

ConnectionShares::Decision ConnectionShares::Admit(std::string const& address, std::uint64_t active) {
  std::function<void()> evict;
  Decision decision;
  {
    std::lock_guard<std::mutex> const lock(m_mutex);
    auto taken = m_entries.end();
    // Slots held by connections that are closing stay counted until they are gone: a newcomer
    // never takes more than twice the limit.
    if (active >= m_limit) {
      // With a limit of 100, a count from 100 to 199 may still get in by eviction; at 200 the
      // newcomer is refused.
      taken = active < 2 * m_limit ? Candidate() : m_entries.end();
      if (taken == m_entries.end()) return decision;
    }
    if (taken != m_entries.end()) {
      // Moved out before Erase destroys the entry, so that it can run once the lock is released.
      evict = std::move(taken->second.evictor);
      Erase(taken);
      ++m_evicted;
    }
    decision.verdict = Verdict::admit;
    decision.id = m_next++;
    Entry& entry = m_entries[decision.id];
    entry.address = address;
    entry.idleSince = ++m_clock;
    if (!address.empty()) ++m_perAddressCount[address];
  }
  // The mutex is not recursive: an evictor that called Remove or SetIdle with the lock held would
  // deadlock.
  if (evict) evict();
  return decision;
}

bool ConnectionShares::CanAdmit(std::uint64_t active) const {
  if (active < m_limit) return true;
  std::lock_guard<std::mutex> const lock(m_mutex);
  return active < 2 * m_limit && HasCandidate();
}

// A new entry starts idle but without an evictor, so it cannot be chosen before this call. An id
// that is already gone is ignored.
void ConnectionShares::Attach(Id id, std::function<void()> evictor) {
  std::lock_guard<std::mutex> const lock(m_mutex);
  auto const at = m_entries.find(id);
  if (at != m_entries.end()) at->second.evictor = std::move(evictor);
}

void ConnectionShares::SetIdle(Id id, bool idle) {
  std::lock_guard<std::mutex> const lock(m_mutex);
  auto const at = m_entries.find(id);
  // Reporting the same state twice leaves idleSince alone, so a connection keeps its place in the
  // order.
  if (at == m_entries.end() || at->second.idle == idle) return;
  at->second.idle = idle;
  if (idle) at->second.idleSince = ++m_clock;
}

void ConnectionShares::SetProven(Id id) {
  std::lock_guard<std::mutex> const lock(m_mutex);
  auto const at = m_entries.find(id);
  if (at != m_entries.end()) at->second.proven = true;
}

void ConnectionShares::Remove(Id id) {
  std::lock_guard<std::mutex> const lock(m_mutex);
  auto const at = m_entries.find(id);
  if (at != m_entries.end()) Erase(at);
}

std::size_t ConnectionShares::Size() const {
  std::lock_guard<std::mutex> const lock(m_mutex);
  return m_entries.size();
}

std::uint64_t ConnectionShares::Evicted() const {
  std::lock_guard<std::mutex> const lock(m_mutex);
  return m_evicted;
}

}  // namespace zn
