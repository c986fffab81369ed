#pragma once
// zn::ConnectionShares: how the server's connection slots are shared, so that connections that
// never prove themselves cannot starve the peers that do. A connection is proven once one of its
// requests passed the access check with a verified client certificate, or came over the local
// socket (which only root can reach). Every other connection is unproven; while it waits for a
// head (before its first request, or between requests) it is idle.
//
// While slots are free, every connection is admitted. When every slot is taken, a newcomer takes
// the slot of an idle unproven connection: one of the address that holds the most slots, the one
// of them idle the longest. So one host's connections give way to each other and to every other
// host's, and a connection that proved itself, or is working on a request, never gives way.
// When no connection can give way the server stops accepting until a slot is free, as it always
// did.
// Connections of the local socket have no address here: they count against the limit only.
//
// Thread-safe: the listeners decide on their threads, the sessions report on theirs.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zn {

class ConnectionShares {
 public:
  using Id = std::uint64_t;
  static constexpr Id kNone = 0;

  explicit ConnectionShares(std::uint64_t limit);

  enum class Verdict { admit, refuse };
  struct Decision {
    Verdict verdict = Verdict::refuse;
    Id id = kNone;  // the new connection's entry, when admitted
  };
  // A connection just accepted from `address` ("" for the local socket) while `active` slots
  // are held. An admitted connection whose entry takes another's slot ends that one through its
  // evictor (called outside the lock).
  Decision Admit(std::string const& address, std::uint64_t active);
  // Whether a newcomer could be admitted now: a free slot, or an idle unproven connection to
  // give way.
  bool CanAdmit(std::uint64_t active) const;

  // The session behind the entry: how to end it when its slot is taken.
  void Attach(Id id, std::function<void()> evictor);
  // The connection waits for a head (true) or works on a request (false).
  void SetIdle(Id id, bool idle);
  void SetProven(Id id);
  // The connection ended; its entry goes (an evicted one went already).
  void Remove(Id id);

  std::size_t Size() const;
  std::uint64_t Evicted() const;

 private:
  struct Entry {
    std::string address;
    bool proven = false;
    bool idle = true;
    std::uint64_t idleSince = 0;
    std::function<void()> evictor;
  };
  // The entry that gives way: idle, unproven and attached, of the address holding the most
  // entries, idle the longest among them.
  std::map<Id, Entry>::iterator Candidate();
  bool HasCandidate() const;
  void Erase(std::map<Id, Entry>::iterator at);

  std::uint64_t const m_limit;
  mutable std::mutex m_mutex;
  std::map<Id, Entry> m_entries;
  std::unordered_map<std::string, std::uint64_t> m_perAddressCount;
  Id m_next = 1;
  std::uint64_t m_clock = 0;
  std::uint64_t m_evicted = 0;
};

}  // namespace zn
