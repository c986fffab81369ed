#include "Client/Downloads/RelayQueries/Formats/DownloadRequestTarget.h"

#include <algorithm>
#include <utility>

namespace {

bool BytesLess(ConstData a, ConstData b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

bool BytesEqual(ConstData a, ConstData b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// A value without an algorithm has NID 0 here, so that ordering never throws.
std::int32_t AlgorithmOrZero(OpenSSLHashValue const& hash) {
  try {
    return hash.GetAlgorithm();
  } catch (OpenSSLNoAlgorithm const&) {
    return 0;
  }
}

// A hash's own order: its algorithm, then its digest bytes.
bool HashLess(OpenSSLHashValue const& a, OpenSSLHashValue const& b) {
  std::int32_t const x = AlgorithmOrZero(a);
  std::int32_t const y = AlgorithmOrZero(b);
  if (x != y) return x < y;
  return BytesLess(a.Bytes(), b.Bytes());
}

bool HashEqual(OpenSSLHashValue const& a, OpenSSLHashValue const& b) {
  return AlgorithmOrZero(a) == AlgorithmOrZero(b) && BytesEqual(a.Bytes(), b.Bytes());
}

bool URLLess(URL const& a, URL const& b) { return BytesLess(a.Bytes(), b.Bytes()); }

bool SameURL(std::optional<URL> const& a, std::optional<URL> const& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || BytesEqual(a->Bytes(), b->Bytes());
}

bool SameHash(std::optional<OpenSSLHashValue> const& a, std::optional<OpenSSLHashValue> const& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || HashEqual(*a, *b);
}

}  // namespace

DownloadRequestTarget::DownloadRequestTarget(std::optional<ActionID> actionId, std::optional<std::uint32_t> index,
                                             std::vector<OpenSSLHashValue> hashes, std::optional<std::uint64_t> size,
                                             std::optional<URL> url)
    : m_actionId(actionId), m_index(index), m_hashes(std::move(hashes)), m_size(size), m_url(std::move(url)) {
  if (!m_actionId || !(IsURLRequest() || IsIndexed() || IsDynamic())) throw NotADownloadRequestTarget();
}

DownloadRequestTarget DownloadRequestTarget::URLRequest(ActionID actionId) {
  return DownloadRequestTarget(actionId, std::nullopt, {}, std::nullopt, std::nullopt);
}

DownloadRequestTarget DownloadRequestTarget::Indexed(ActionID actionId, std::uint32_t index, URL url,
                                                     std::optional<OpenSSLHashValue> hash,
                                                     std::optional<std::uint64_t> size) {
  std::vector<OpenSSLHashValue> hashes;
  if (hash) hashes.push_back(*hash);
  return DownloadRequestTarget(actionId, index, std::move(hashes), size, std::move(url));
}

DownloadRequestTarget DownloadRequestTarget::Dynamic(ActionID actionId, std::vector<OpenSSLHashValue> hashes,
                                                     std::uint64_t size, URL url) {
  return DownloadRequestTarget(actionId, std::nullopt, std::move(hashes), size, std::move(url));
}

DownloadRequestTarget DownloadRequestTarget::Dynamic(ActionID actionId, OpenSSLHashValue hash, std::uint64_t size,
                                                     URL url) {
  return Dynamic(actionId, std::vector<OpenSSLHashValue>{hash}, size, std::move(url));
}

bool DownloadRequestTarget::IsURLRequest() const { return !m_index && !m_url && m_hashes.empty() && !m_size; }

bool DownloadRequestTarget::IsIndexed() const { return m_index && m_url; }

bool DownloadRequestTarget::IsDynamic() const { return !m_index && m_url && !m_hashes.empty() && m_size; }

bool operator==(DownloadRequestTarget const& a, DownloadRequestTarget const& b) {
  return a.m_actionId == b.m_actionId && a.m_index == b.m_index && a.m_size == b.m_size &&
         std::equal(a.m_hashes.begin(), a.m_hashes.end(), b.m_hashes.begin(), b.m_hashes.end(), HashEqual) &&
         SameURL(a.m_url, b.m_url);
}

bool operator<(DownloadRequestTarget const& a, DownloadRequestTarget const& b) {
  if (NullOrLessThan(a.m_actionId, b.m_actionId)) return true;
  if (NullOrLessThan(b.m_actionId, a.m_actionId)) return false;
  if (std::lexicographical_compare(a.m_hashes.begin(), a.m_hashes.end(), b.m_hashes.begin(), b.m_hashes.end(),
                                   HashLess))
    return true;
  if (std::lexicographical_compare(b.m_hashes.begin(), b.m_hashes.end(), a.m_hashes.begin(), a.m_hashes.end(),
                                   HashLess))
    return false;
  if (NullOrLessThan(a.m_size, b.m_size)) return true;
  if (NullOrLessThan(b.m_size, a.m_size)) return false;
  if (NullOrLessThan(a.m_index, b.m_index)) return true;
  if (NullOrLessThan(b.m_index, a.m_index)) return false;
  return NullOrLessThan(a.m_url, b.m_url, URLLess);
}

DownloadResponse::DownloadResponse(DownloadRequestTarget const& target, Status status)
    : m_actionId(target.GetActionId()), m_index(target.GetIndex()), m_status(status) {
  if (!target.GetHashes().empty()) m_hash = target.GetHashes().front();
}

DownloadResponse::DownloadResponse(std::optional<ActionID> actionId, std::optional<std::uint32_t> index,
                                   std::optional<OpenSSLHashValue> hash, Status status)
    : m_hash(std::move(hash)), m_actionId(actionId), m_index(index), m_status(status) {}

bool operator==(DownloadResponse const& a, DownloadResponse const& b) {
  return SameHash(a.m_hash, b.m_hash) && a.m_actionId == b.m_actionId && a.m_index == b.m_index &&
         a.m_status == b.m_status;
}

bool operator<(DownloadResponse const& a, DownloadResponse const& b) {
  auto const digestLess = [](OpenSSLHashValue const& x, OpenSSLHashValue const& y) {
    return BytesLess(x.Bytes(), y.Bytes());
  };
  if (NullOrLessThan(a.m_hash, b.m_hash, digestLess)) return true;
  if (NullOrLessThan(b.m_hash, a.m_hash, digestLess)) return false;
  if (NullOrLessThan(a.m_actionId, b.m_actionId)) return true;
  if (NullOrLessThan(b.m_actionId, a.m_actionId)) return false;
  if (NullOrLessThan(a.m_index, b.m_index)) return true;
  if (NullOrLessThan(b.m_index, a.m_index)) return false;
  return a.m_status < b.m_status;
}
