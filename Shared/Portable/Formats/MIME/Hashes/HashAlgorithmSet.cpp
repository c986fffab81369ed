/*
 * Gathers digest algorithm NIDs into a set and computes one digest for each of them in a single
 * pass. HashAlgorithmReceiver turns the bytes of a name list into members of a set; HashSet turns
 * such a set into a row of digest receivers and hands Start, Receive and ReceiveEnd on to each.
 * The algorithms must be given to a HashSet before the data, since without them it digests
 * nothing.
 */
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"

#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileIO.h"

HashAlgorithmSet::HashAlgorithmSet(std::int32_t nid) { Insert(nid); }

HashAlgorithmSet::HashAlgorithmSet(std::int32_t first, std::int32_t second) {
  Insert(first);
  Insert(second);
}

HashAlgorithmSet::HashAlgorithmSet(std::int32_t first, std::int32_t second, std::int32_t third) {
  Insert(first);
  Insert(second);
  Insert(third);
}

void HashAlgorithmSet::Insert(std::int32_t nid) {
  // The constructors and the list reader both insert through here, so a 0 from either simply adds
  // nothing.
  if (nid != 0) m_members.insert(nid);
}

std::size_t HashAlgorithmSet::Erase(std::int32_t nid) { return m_members.erase(nid); }

HashAlgorithmSet& HashAlgorithmSet::operator|=(HashAlgorithmSet const& other) {
  m_members.insert(other.m_members.begin(), other.m_members.end());
  return *this;
}

HashAlgorithmSet& HashAlgorithmSet::operator&=(HashAlgorithmSet const& other) {
  std::erase_if(m_members, [&](std::int32_t nid) { return !other.Contains(nid); });
  return *this;
}

HashAlgorithmReceiver& HashAlgorithmReceiver::operator()(HashAlgorithmSet& target) {
  m_target = &target;
  return *this;
}

void HashAlgorithmReceiver::Start() {
  m_length = 0;
  if (m_target) m_target->Clear();
}

void HashAlgorithmReceiver::Receive(ConstData data) {
  for (unsigned char byte : data) {
    if (byte == ',') {
      EndName();
    } else if (byte >= 33) {
      // Tested before the write, so a 20th byte still fits and the 21st throws. Skipped blanks do
      // not count, and one inside a name just vanishes: "sha 1" reads as "sha1".
      if (m_length == kNameCapacity) throw DataOverflow();
      m_name[m_length++] = Ascii::ToLowercase(byte);
    }
  }
}

// No comma follows the last name, so the end of the stream has to close it.
void HashAlgorithmReceiver::ReceiveEnd() { EndName(); }

void HashAlgorithmReceiver::EndName() {
  if (m_length != 0 && m_target) {
    m_target->Insert(
        LookupHashAlgorithmNID(std::string_view(reinterpret_cast<char const*>(m_name), m_length)));
  }
  m_length = 0;
}

// Defined here, where OpenSSLHashReceiver is a complete type, because the unique_ptr members must
// be able to delete it.
HashSet::HashSet() = default;
HashSet::~HashSet() = default;

DataReceiver& HashSet::operator()(HashAlgorithmSet algorithms) {
  // Built aside and moved in at the end, so a NID that throws leaves the earlier computations in
  // place.
  std::vector<Computation> computations;
  for (std::int32_t const nid : algorithms) {
    if (!IsValidHashAlgorithmNID(nid)) throw InvalidHashAlgorithmNID(nid);
    Computation computation{nid, std::make_unique<OpenSSLHashReceiver>()};
    (*computation.receiver)(nid);
    computations.push_back(std::move(computation));
  }
  m_computations = std::move(computations);
  return *this;
}

void HashSet::Start() {
  for (Computation const& computation : m_computations) computation.receiver->Start();
}

void HashSet::Receive(ConstData data) {
  for (Computation const& computation : m_computations) computation.receiver->Receive(data);
}

void HashSet::ReceiveEnd() {
  for (Computation const& computation : m_computations) computation.receiver->ReceiveEnd();
}

OpenSSLHashReceiver const* HashSet::Get(std::int32_t nid) const {
  // The pointer handed out stays good only until the algorithms are set again or the HashSet is
  // destroyed.
  for (Computation const& computation : m_computations)
    if (computation.nid == nid) return computation.receiver.get();
  return nullptr;
}

HashAlgorithmSet HashSet::Algorithms() const {
  HashAlgorithmSet algorithms;
  for (Computation const& computation : m_computations) algorithms.Insert(computation.nid);
  return algorithms;
}

void HashFile(FileLocation const& location, HashAlgorithmSet const& algorithms, HashSet& hashes) {
  ReadFile(location, hashes(algorithms));
}
