#pragma once
// The digests a signed body is checked with: the set of algorithms its "micalg" parameter names,
// read while the header streams past, and the receiver that computes one digest per algorithm
// of such a set in a single pass over the content or over a whole file.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "Core/Streams/DataReceiver.h"

class FileLocation;
class OpenSSLHashReceiver;

// An ordered set of digest NIDs. 0 names no algorithm and is never a member.
class HashAlgorithmSet {
 public:
  HashAlgorithmSet() = default;
  explicit HashAlgorithmSet(std::int32_t nid);
  HashAlgorithmSet(std::int32_t first, std::int32_t second);
  HashAlgorithmSet(std::int32_t first, std::int32_t second, std::int32_t third);

  void Insert(std::int32_t nid);
  // The number removed (0 or 1).
  std::size_t Erase(std::int32_t nid);
  bool Contains(std::int32_t nid) const { return m_members.count(nid) != 0; }
  bool Empty() const { return m_members.empty(); }
  std::size_t Size() const { return m_members.size(); }
  void Clear() { m_members.clear(); }

  HashAlgorithmSet& operator|=(HashAlgorithmSet const& other);
  // Keeps only the members also in the other set.
  HashAlgorithmSet& operator&=(HashAlgorithmSet const& other);

  std::set<std::int32_t>::const_iterator begin() const { return m_members.begin(); }
  std::set<std::int32_t>::const_iterator end() const { return m_members.end(); }
  friend bool operator==(HashAlgorithmSet const&, HashAlgorithmSet const&) = default;

 private:
  std::set<std::int32_t> m_members;
};

// Reads a comma-separated list of digest names ("sha-256, sha1") into a set: blanks and
// controls are skipped, names are compared without case, unknown names are passed over. A name
// longer than 20 bytes throws DataOverflow, so a hostile header cannot grow the buffer.
class HashAlgorithmReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  static constexpr std::size_t kNameCapacity = 20;

  // Binds the set that Start clears and the names fill.
  HashAlgorithmReceiver& operator()(HashAlgorithmSet& target);
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  void EndName();

  HashAlgorithmSet* m_target = nullptr;
  unsigned char m_name[kNameCapacity] = {};
  std::size_t m_length = 0;
};

// One digest computation per algorithm, fed by every byte it receives.
class HashSet : public DataReceiver {
 public:
  using DataReceiver::Receive;

  HashSet();
  ~HashSet() override;
  HashSet(HashSet const&) = delete;
  HashSet& operator=(HashSet const&) = delete;

  // Replaces the computations by one per algorithm of the set; returns the set itself as the
  // receiver of the data to digest. Throws InvalidHashAlgorithmNID for a NID outside the six.
  DataReceiver& operator()(HashAlgorithmSet algorithms);

  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  // The computation of that algorithm, or null; its Value() is the digest once the stream ended.
  OpenSSLHashReceiver const* Get(std::int32_t nid) const;
  HashAlgorithmSet Algorithms() const;

 private:
  struct Computation {
    std::int32_t nid;
    // Held apart: a bound digest chain must not move.
    std::unique_ptr<OpenSSLHashReceiver> receiver;
  };
  // In ascending NID order, as the set holds them.
  std::vector<Computation> m_computations;
};

// Sets the hashes up for a copy of the algorithms and reads the whole file into them, which then
// hold one digest per algorithm. The file errors of opening and reading propagate, and so does
// InvalidHashAlgorithmNID for a NID outside the six, before the file is opened.
void HashFile(FileLocation const& location, HashAlgorithmSet const& algorithms, HashSet& hashes);
