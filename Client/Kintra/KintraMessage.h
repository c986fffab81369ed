#pragma once
// The messages by which agents of one subnet agree who fetches a file or gathers a site, and
// their three forms: the peer datagram (magic "ZLNKT", big-endian header, two texts, "DONE"),
// the relay record (the little-endian DataSerialize form posted to the relay and read back from
// its answer) and the one-line log text.
//
// Datagram texts and relay answers come from other machines. The readers bound every length
// and count, and accept a hash only as 1 to 128 hexadecimal digits: the hash later names a file
// in the peer cache and a path on a peer's server, and every hash the agent sends is a digest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

class DataReader;
class DataWriter;

using KintraMessageType = std::uint32_t;
inline constexpr KintraMessageType kKintraUnknown = 0;
inline constexpr KintraMessageType kKintraAsk = 1;
inline constexpr KintraMessageType kKintraDownloadFromRelay = 2;
inline constexpr KintraMessageType kKintraDownloadInProgress = 3;
inline constexpr KintraMessageType kKintraAvailable = 4;
inline constexpr KintraMessageType kKintraNotAvailable = 5;
inline constexpr KintraMessageType kKintraResponse = 6;
inline constexpr KintraMessageType kKintraSameVersion = 7;
inline constexpr KintraMessageType kKintraPeerFile = 8;
inline constexpr KintraMessageType kKintraPeerSite = 9;

using KintraPayloadType = std::uint32_t;
inline constexpr KintraPayloadType kKintraDownloadFile = 0;
inline constexpr KintraPayloadType kKintraGatherSite = 1;

// The phase of one file or site in the caches; a datagram carries the sender's as its kind.
enum KintraTargetRequestStatus : std::uint32_t {
  Eligibility = 1,
  WaitingRemote = 2,
  Downloading = 3,
  Available = 4,
};

// "U-ASK-1" and the other six names; "U-UNK-0" for every other value.
char const* GetMessageTypeString(KintraMessageType type);
// The value of one of the seven names compared exactly; 0 for any other text.
KintraMessageType GetMessageTypeValue(std::string_view text);

// A many-version of any length as the 128 stored components, zero-padded; longer ones are cut.
ManyVersion PaddedManyVersion(ConstManyVersionRef version);

// Limits of what a reader takes from a peer or the relay.
inline constexpr std::size_t kKintraMaxHashLength = 128;
inline constexpr std::size_t kKintraMaxAddressLength = 64;
inline constexpr std::uint32_t kKintraMaxClients = 1024;
inline constexpr std::uint32_t kKintraMaxFileHashes = 16384;

// 1 to 128 hexadecimal digits.
bool IsKintraHash(std::string_view text);

// A relay record that holds a field no agent sends (a hash that is not hexadecimal, an address
// too long to be one, more clients or hashes than a subnet has).
class KintraRecordInvalid : public DebuggableException {};

struct KintraClientTuple {
  std::uint64_t clientId = 0;
  std::string address;
  std::uint32_t priority = 0;
  std::int32_t siteVersion = -1;
  ManyVersion siteManyVersion;
};

class KintraMessagePayload {
 public:
  KintraMessagePayload() = default;
  KintraMessagePayload(KintraMessagePayload const&) = default;
  KintraMessagePayload(KintraMessagePayload&&) = default;
  KintraMessagePayload& operator=(KintraMessagePayload const&) = default;
  KintraMessagePayload& operator=(KintraMessagePayload&&) = default;
  virtual ~KintraMessagePayload();

  static KintraMessagePayload CreateDownloadFile(KintraMessageType type, std::uint64_t computerId,
                                                 std::string_view hash, std::uint32_t priority);
  static KintraMessagePayload CreateGatherSite(KintraMessageType type, std::uint64_t computerId,
                                               std::string_view hash, std::uint32_t priority,
                                               std::int32_t siteVersion, ConstManyVersionRef manyVersion);
  static KintraMessagePayload CreateFileAvailable(std::uint64_t computerId, std::string_view hash,
                                                  std::uint32_t priority, std::vector<KintraClientTuple> clients);
  static KintraMessagePayload CreateSiteAvailable(std::uint64_t computerId, std::string_view hash,
                                                  std::uint32_t priority, std::vector<KintraClientTuple> clients,
                                                  std::int32_t siteVersion, ConstManyVersionRef manyVersion);
  static KintraMessagePayload CreateMulticastDownloadFile(std::uint64_t computerId, std::string_view hash,
                                                          std::uint32_t priority, std::uint32_t deploymentId);
  static KintraMessagePayload CreateMulticastGatherSite(std::uint64_t computerId, std::string_view hash,
                                                        std::uint32_t priority, std::uint32_t deploymentId,
                                                        std::int32_t siteVersion, ConstManyVersionRef manyVersion);
  // Valid only for type 4 or 5.
  static KintraMessagePayload CreateFileList(KintraMessageType type, std::uint64_t computerId,
                                             std::uint32_t priority, std::vector<std::string>&& fileHashes);
  static KintraMessagePayload CreateResponse(KintraPayloadType payloadType);
  static KintraMessagePayload CreateSameVersionResponse(std::string_view hash);
  static KintraMessagePayload CreateDownloadFromRelay(std::string_view hash);
  static KintraMessagePayload CreateGatherFromRelay(std::string_view hash);
  static KintraMessagePayload CreateDownloadInProgress(std::string_view hash);
  static KintraMessagePayload CreateGatherInProgress(std::string_view hash);
  // Type 0, site version -1, every other field empty, not valid.
  static KintraMessagePayload Invalid();

  // The log text: "KintraMessage[type=..., payloadType=..., valid=...", the fields present, "]".
  std::string ToString() const;

  // With an all-zero many-version the plain site versions decide (at least / greater than);
  // otherwise the many-version dominance.
  bool DominatesOtherVersion(std::int32_t siteVersion, ConstManyVersionRef manyVersion) const;
  bool StrictlyDominatesOtherVersion(std::int32_t siteVersion, ConstManyVersionRef manyVersion) const;

  std::uint64_t computerId = 0;
  ManyVersion siteManyVersion;
  std::vector<KintraClientTuple> clients;
  std::vector<std::string> fileHashes;
  std::string hash;
  std::uint32_t deploymentId = 0;
  std::uint32_t priority = 0;
  std::int32_t siteVersion = -1;
  KintraMessageType messageType = kKintraUnknown;
  KintraPayloadType payloadType = kKintraDownloadFile;
  bool valid = true;
};

// The relay record forms. The readers throw the reader's NoMoreData for a record cut short and
// KintraRecordInvalid (or RequiredValueWouldOverflow) for a field beyond its bounds; the payload
// is then left as it was.
void DataSerializeForFileDownload(DataWriter& writer, KintraMessagePayload const& payload);
void DataSerializeForSiteGather(DataWriter& writer, KintraMessagePayload const& payload);
void DataSerializeForFileDownload(DataReader& reader, KintraMessagePayload& payload);
void DataSerializeForSiteGather(DataReader& reader, KintraMessagePayload& payload);
// A whole record as bytes, and back: the site form when `site`, the file form otherwise.
std::string KintraRecordBytes(KintraMessagePayload const& payload, bool site);
KintraMessagePayload ReadKintraRecord(std::string_view bytes, bool site);

// The payload texts of the datagrams, every field followed by a comma:
// "{hash},{priority},{clientId},{deploymentId},-1,,8," and
// "{hash},{priority},{clientId},{deploymentId},{siteVersion},{manyVersion with ';'},9,".
std::string BuildPeerFileText(std::string_view hash, std::uint32_t priority, std::uint64_t clientId,
                              std::uint32_t deploymentId);
std::string BuildPeerSiteText(std::string_view hash, std::uint32_t priority, std::uint64_t clientId,
                              std::uint32_t deploymentId, std::int32_t siteVersion, ConstManyVersionRef manyVersion);

// A payload text without the comma that ends its next field.
class UDPMessageException : public DebuggableException {};

// The field before the next comma; `rest` continues after it. UDPMessageException when no comma
// remains.
std::string_view NextKey(std::string_view& rest);
// Field 7 of a complete text; 8 when any field on the way is missing or unreadable.
KintraMessageType GetKintraMessageType(std::string_view text);
// A file message (hash, priority, client id required; deployment id 0 when unreadable), or the
// invalid payload.
KintraMessagePayload ReadPeerMessage(std::string_view text);
// A site message (fields 1 to 6 required), or the invalid payload.
KintraMessagePayload ReadPeerGatherMessage(std::string_view text);

// The datagram layout.
inline constexpr std::size_t kKintraDatagramCapacity = 512;
inline constexpr std::uint32_t kKintraCommand = 29;
inline constexpr std::size_t kKintraDatagramOverhead = 25;
using KintraDatagramBuffer = std::array<unsigned char, kKintraDatagramCapacity>;

// Fills the buffer: "ZLNKT", the sequence, command 29, L1, L2 (big-endian), the kind in decimal,
// the text and "DONE", each copy cut at the buffer's end while L1 and L2 keep the full lengths.
// Returns the filled length.
std::size_t BuildKintraDatagram(KintraDatagramBuffer& buffer, std::uint32_t sequence, std::uint32_t kind,
                                std::string_view text);
