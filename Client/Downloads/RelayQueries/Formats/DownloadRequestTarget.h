#pragma once
// The itemized download request: one DownloadRequestTarget per file the agent asks its relay
// for, and one DownloadResponse per answer. A target has one of three shapes (a whole action's
// URL request, an indexed file, a hash-addressed "dynamic" file); the constructor refuses any
// other combination, so a target that exists is always one the relay can read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/ActionSyntaxErrors.h"
#include "Core/ExceptionPL.h"
#include "Core/Exceptions/Exceptions.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Network/URL/URL.h"

using ActionID = std::uint32_t;

// A target of a shape the relay cannot read, or a target line that does not read as one.
class NotADownloadRequestTarget : public DebuggableException {};

// A download of an action that cannot become a request target (a hash-addressed file without a
// usable hash, an unknown hash algorithm); the action manager treats it as a script error.
class ErrorPreparingDownloadRequestPostFile : public ActionSyntaxError {
 public:
  ErrorPreparingDownloadRequestPostFile() : ActionSyntaxError(0, "Error preparing itemized download request.") {}
};

class DownloadRequestTarget {
 public:
  // Throws NotADownloadRequestTarget unless the fields make one of the three shapes.
  DownloadRequestTarget(std::optional<ActionID> actionId, std::optional<std::uint32_t> index,
                        std::vector<OpenSSLHashValue> hashes, std::optional<std::uint64_t> size,
                        std::optional<URL> url);

  static DownloadRequestTarget URLRequest(ActionID actionId);
  static DownloadRequestTarget Indexed(ActionID actionId, std::uint32_t index, URL url,
                                       std::optional<OpenSSLHashValue> hash = std::nullopt,
                                       std::optional<std::uint64_t> size = std::nullopt);
  static DownloadRequestTarget Dynamic(ActionID actionId, std::vector<OpenSSLHashValue> hashes, std::uint64_t size,
                                       URL url);
  static DownloadRequestTarget Dynamic(ActionID actionId, OpenSSLHashValue hash, std::uint64_t size, URL url);

  bool IsURLRequest() const;
  bool IsIndexed() const;
  bool IsDynamic() const;

  std::optional<ActionID> const& GetActionId() const { return m_actionId; }
  std::optional<std::uint32_t> const& GetIndex() const { return m_index; }
  std::vector<OpenSSLHashValue> const& GetHashes() const { return m_hashes; }
  std::optional<std::uint64_t> const& GetSize() const { return m_size; }
  std::optional<URL> const& GetURL() const { return m_url; }

  friend bool operator==(DownloadRequestTarget const& a, DownloadRequestTarget const& b);
  // By action id, hashes, size, index, URL; a present field orders before an absent one.
  friend bool operator<(DownloadRequestTarget const& a, DownloadRequestTarget const& b);

 private:
  std::optional<ActionID> m_actionId;
  std::optional<std::uint32_t> m_index;
  std::vector<OpenSSLHashValue> m_hashes;
  std::optional<std::uint64_t> m_size;
  std::optional<URL> m_url;
};

class DownloadResponse {
 public:
  enum Status : std::uint8_t { Available = 0, NotAvailable = 1, ActiveDownloadsNoSpace = 2 };

  // The target's first hash (none when it has none), action id and index.
  DownloadResponse(DownloadRequestTarget const& target, Status status);
  DownloadResponse(std::optional<ActionID> actionId, std::optional<std::uint32_t> index,
                   std::optional<OpenSSLHashValue> hash, Status status);

  std::optional<OpenSSLHashValue> const& GetHash() const { return m_hash; }
  std::optional<ActionID> const& GetActionId() const { return m_actionId; }
  std::optional<std::uint32_t> const& GetIndex() const { return m_index; }
  Status GetStatus() const { return m_status; }

  friend bool operator==(DownloadResponse const& a, DownloadResponse const& b);
  // By hash (digest bytes, unsigned, a shorter prefix first), action id, index, status.
  friend bool operator<(DownloadResponse const& a, DownloadResponse const& b);

 private:
  std::optional<OpenSSLHashValue> m_hash;
  std::optional<ActionID> m_actionId;
  std::optional<std::uint32_t> m_index;
  Status m_status;
};

// The order of optional fields both types share: two present values by their own order, a
// present value before an absent one, two absent values equal.
template <typename T, typename Less>
bool NullOrLessThan(std::optional<T> const& a, std::optional<T> const& b, Less less) {
  if (a && b) return less(*a, *b);
  return a.has_value() && !b.has_value();
}
template <typename T>
bool NullOrLessThan(std::optional<T> const& a, std::optional<T> const& b) {
  return NullOrLessThan(a, b, [](T const& x, T const& y) { return x < y; });
}
