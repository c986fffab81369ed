#include "Client/Kintra/KintraMessage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Core/Ascii/AsciiNumerals.h"
#include "Files/DataReader.h"
#include "Formats/DataSerialize/DataSerialize.h"

namespace {

constexpr std::array<char const*, 8> kTypeNames = {"U-UNK-0", "U-ASK-1", "U-DFR-2", "U-DIP-3",
                                                   "U-FAV-4", "U-FNA-5", "U-RES-6", "U-SVR-7"};

bool MessageVersionAllZero(ConstManyVersionRef version) {
  return std::all_of(version.begin(), version.end(), [](std::uint32_t c) { return c == 0; });
}

ConstData MessageFieldBytes(std::string_view text) { return ConstData(text); }

template <typename T>
bool ReadMessageNumber(std::string_view field, T& value) {
  if (field.empty()) return false;
  return TryReadAsciiDecimalNumeral(MessageFieldBytes(field), value) == ReadNumeralResult::Read;
}

// A many-version field of a datagram text: its ";" stand for the commas of the text form.
ManyVersion ReadManyVersionField(std::string_view field) {
  std::string text(field);
  std::replace(text.begin(), text.end(), ';', ',');
  return TextToManyVersion(ConstData(std::string_view(text)));
}

// ---- relay records.

void WriteU32(DataWriter& writer, std::uint32_t value) { DataSerialize(writer, static_cast<unsigned int>(value)); }
void WriteU64(DataWriter& writer, std::uint64_t value) {
  DataSerialize(writer, static_cast<unsigned long long>(value));
}
void WriteText(DataWriter& writer, std::string const& text) { DataSerialize(writer, text); }

std::uint32_t ReadU32(DataReader& reader) {
  unsigned int value = 0;
  DataSerialize(reader, value);
  return value;
}
std::uint64_t ReadU64(DataReader& reader) {
  unsigned long long value = 0;
  DataSerialize(reader, value);
  return value;
}
std::int32_t ReadI32(DataReader& reader) {
  int value = 0;
  DataSerialize(reader, value);
  return value;
}

// The length is tested before any byte is taken, so a claimed length costs nothing.
std::string ReadText(DataReader& reader, std::size_t limit) {
  std::uint32_t const length = ReadU32(reader);
  if (length > limit) throw KintraRecordInvalid();
  std::string text(length, '\0');
  if (length > 0) reader >> Data(reinterpret_cast<unsigned char*>(text.data()), length);
  return text;
}

// A hash field of a record: empty in the relay's plain answers, else a hexadecimal digest.
std::string ReadHash(DataReader& reader) {
  std::string text = ReadText(reader, kKintraMaxHashLength);
  if (!text.empty() && !IsKintraHash(text)) throw KintraRecordInvalid();
  return text;
}

std::uint32_t ReadCount(DataReader& reader, std::uint32_t limit) {
  std::uint32_t const count = ReadU32(reader);
  if (count > limit) throw KintraRecordInvalid();
  return count;
}

void WriteFileHashes(DataWriter& writer, std::vector<std::string> const& hashes) {
  if (hashes.size() > 0xFFFFFFFFu) throw RequiredValueWouldOverflow();
  WriteU32(writer, static_cast<std::uint32_t>(hashes.size()));
  for (std::string const& hash : hashes) WriteText(writer, hash);
}

std::vector<std::string> ReadFileHashes(DataReader& reader) {
  std::uint32_t const count = ReadCount(reader, kKintraMaxFileHashes);
  std::vector<std::string> hashes;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string hash = ReadText(reader, kKintraMaxHashLength);
    if (!IsKintraHash(hash)) throw KintraRecordInvalid();
    hashes.push_back(std::move(hash));
  }
  return hashes;
}

void WriteClients(DataWriter& writer, std::vector<KintraClientTuple> const& clients, bool site) {
  if (clients.size() > 0xFFFFFFFFu) throw RequiredValueWouldOverflow();
  WriteU32(writer, static_cast<std::uint32_t>(clients.size()));
  for (KintraClientTuple const& client : clients) {
    WriteU64(writer, client.clientId);
    WriteText(writer, client.address);
    WriteU32(writer, client.priority);
    if (site) {
      DataSerialize(writer, static_cast<int>(client.siteVersion));
      DataSerialize(writer, ConstManyVersionRef(client.siteManyVersion));
    }
  }
}

std::vector<KintraClientTuple> ReadClients(DataReader& reader, bool site) {
  std::uint32_t const count = ReadCount(reader, kKintraMaxClients);
  std::vector<KintraClientTuple> clients;
  for (std::uint32_t i = 0; i < count; ++i) {
    KintraClientTuple client;
    client.clientId = ReadU64(reader);
    client.address = ReadText(reader, kKintraMaxAddressLength);
    client.priority = ReadU32(reader);
    if (site) {
      client.siteVersion = ReadI32(reader);
      DataSerialize(reader, client.siteManyVersion);
    }
    clients.push_back(std::move(client));
  }
  return clients;
}

void AppendMessageDecimal(std::string& text, std::uint64_t value) { text += std::to_string(value); }

}  // namespace

ManyVersion PaddedManyVersion(ConstManyVersionRef version) {
  ManyVersion padded;
  std::size_t const n = std::min(version.size(), ManyVersion::kSize);
  for (std::size_t i = 0; i < n; ++i) padded[i] = version[i];
  return padded;
}

char const* GetMessageTypeString(KintraMessageType type) {
  return type < kTypeNames.size() ? kTypeNames[type] : kTypeNames[0];
}

KintraMessageType GetMessageTypeValue(std::string_view text) {
  for (std::size_t i = 1; i < kTypeNames.size(); ++i) {
    if (text == kTypeNames[i]) return static_cast<KintraMessageType>(i);
  }
  return kKintraUnknown;
}

bool IsKintraHash(std::string_view text) {
  if (text.empty() || text.size() > kKintraMaxHashLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

KintraMessagePayload::~KintraMessagePayload() = default;

KintraMessagePayload KintraMessagePayload::CreateDownloadFile(KintraMessageType type, std::uint64_t computerId,
                                                              std::string_view hash, std::uint32_t priority) {
  KintraMessagePayload payload;
  payload.messageType = type;
  payload.computerId = computerId;
  payload.hash = std::string(hash);
  payload.priority = priority;
  return payload;
}

KintraMessagePayload KintraMessagePayload::CreateGatherSite(KintraMessageType type, std::uint64_t computerId,
                                                            std::string_view hash, std::uint32_t priority,
                                                            std::int32_t siteVersion,
                                                            ConstManyVersionRef manyVersion) {
  KintraMessagePayload payload = CreateDownloadFile(type, computerId, hash, priority);
  payload.payloadType = kKintraGatherSite;
  payload.siteVersion = siteVersion;
  payload.siteManyVersion = PaddedManyVersion(manyVersion);
  return payload;
}

KintraMessagePayload KintraMessagePayload::CreateFileAvailable(std::uint64_t computerId, std::string_view hash,
                                                               std::uint32_t priority,
                                                               std::vector<KintraClientTuple> clients) {
  KintraMessagePayload payload = CreateDownloadFile(kKintraAvailable, computerId, hash, priority);
  payload.clients = std::move(clients);
  return payload;
}

KintraMessagePayload KintraMessagePayload::CreateSiteAvailable(std::uint64_t computerId, std::string_view hash,
                                                               std::uint32_t priority,
                                                               std::vector<KintraClientTuple> clients,
                                                               std::int32_t siteVersion,
                                                               ConstManyVersionRef manyVersion) {
  KintraMessagePayload payload =
      CreateGatherSite(kKintraAvailable, computerId, hash, priority, siteVersion, manyVersion);
  payload.clients = std::move(clients);
  return payload;
}

KintraMessagePayload KintraMessagePayload::CreateMulticastDownloadFile(std::uint64_t computerId,
                                                                       std::string_view hash,
                                                                       std::uint32_t priority,
                                                                       std::uint32_t deploymentId) {
  KintraMessagePayload payload = CreateDownloadFile(kKintraPeerFile, computerId, hash, priority);
  payload.deploymentId = deploymentId;
  return payload;
}

KintraMessagePayload KintraMessagePayload::CreateMulticastGatherSite(std::uint64_t computerId,
                                                                     std::string_view hash,
                                                                     std::uint32_t priority,
                                                                     std::uint32_t deploymentId,
                                                                     std::int32_t siteVersion,
                                                                     ConstManyVersionRef manyVersion) {
  KintraMessagePayload payload =
      CreateGatherSite(kKintraPeerSite, computerId, hash, priority, siteVersion, manyVersion);
  payload.deploymentId = deploymentId;
  return payload;
}

KintraMessagePayload KintraMessagePayload::CreateFileList(KintraMessageType type, std::uint64_t computerId,
                                                          std::uint32_t priority,
                                                          std::vector<std::string>&& fileHashes) {
  KintraMessagePayload payload = CreateDownloadFile(type, computerId, std::string_view(), priority);
  payload.fileHashes = std::move(fileHashes);
  payload.valid = type == kKintraAvailable || type == kKintraNotAvailable;
  return payload;
}

KintraMessagePayload KintraMessagePayload::CreateResponse(KintraPayloadType payloadType) {
  KintraMessagePayload payload;
  payload.messageType = kKintraResponse;
  payload.payloadType = payloadType;
  return payload;
}

KintraMessagePayload KintraMessagePayload::CreateSameVersionResponse(std::string_view hash) {
  KintraMessagePayload payload = CreateResponse(kKintraGatherSite);
  payload.messageType = kKintraSameVersion;
  payload.hash = std::string(hash);
  return payload;
}

namespace {
KintraMessagePayload HashReply(KintraMessageType type, KintraPayloadType payloadType, std::string_view hash) {
  KintraMessagePayload payload;
  payload.messageType = type;
  payload.payloadType = payloadType;
  payload.hash = std::string(hash);
  return payload;
}
}  // namespace

KintraMessagePayload KintraMessagePayload::CreateDownloadFromRelay(std::string_view hash) {
  return HashReply(kKintraDownloadFromRelay, kKintraDownloadFile, hash);
}
KintraMessagePayload KintraMessagePayload::CreateGatherFromRelay(std::string_view hash) {
  return HashReply(kKintraDownloadFromRelay, kKintraGatherSite, hash);
}
KintraMessagePayload KintraMessagePayload::CreateDownloadInProgress(std::string_view hash) {
  return HashReply(kKintraDownloadInProgress, kKintraDownloadFile, hash);
}
KintraMessagePayload KintraMessagePayload::CreateGatherInProgress(std::string_view hash) {
  return HashReply(kKintraDownloadInProgress, kKintraGatherSite, hash);
}

KintraMessagePayload KintraMessagePayload::Invalid() {
  KintraMessagePayload payload;
  payload.valid = false;
  return payload;
}

std::string KintraMessagePayload::ToString() const {
  std::string text = "KintraMessage[type=";
  text += GetMessageTypeString(messageType);
  text += ", payloadType=";
  text += payloadType == kKintraDownloadFile ? "DownloadFile" : payloadType == kKintraGatherSite ? "GatherSite" : "Unknown";
  text += valid ? ", valid=true" : ", valid=false";
  if (computerId != 0) {
    text += ", computerID=";
    AppendMessageDecimal(text, computerId);
  }
  if (deploymentId != 0) {
    text += ", deploymentID=";
    AppendMessageDecimal(text, deploymentId);
  }
  if (!hash.empty()) text += ", hash=" + hash;
  if (priority != 0) {
    text += ", priority=";
    AppendMessageDecimal(text, priority);
  }
  if (payloadType == kKintraGatherSite) {
    if (siteVersion >= 0) text += ", siteVersion=" + std::to_string(siteVersion);
    if (!MessageVersionAllZero(siteManyVersion)) {
      text += ", siteManyVersion=";
      text += ManyVersionToText(siteManyVersion).Content().AsStringView();
    }
  }
  if (!clients.empty()) {
    text += ", clients=[";
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (i > 0) text += ", ";
      text += "{id=";
      AppendMessageDecimal(text, clients[i].clientId);
      text += "}";
    }
    text += "]";
  }
  if (!fileHashes.empty()) {
    text += ", fileHashes=[";
    for (std::size_t i = 0; i < fileHashes.size(); ++i) {
      if (i > 0) text += ", ";
      text += fileHashes[i];
    }
    text += "]";
  }
  text += "]";
  return text;
}

bool KintraMessagePayload::DominatesOtherVersion(std::int32_t otherVersion, ConstManyVersionRef manyVersion) const {
  if (MessageVersionAllZero(siteManyVersion)) return siteVersion >= otherVersion;
  return Dominates(siteManyVersion, manyVersion);
}

bool KintraMessagePayload::StrictlyDominatesOtherVersion(std::int32_t otherVersion,
                                                         ConstManyVersionRef manyVersion) const {
  if (MessageVersionAllZero(siteManyVersion)) return siteVersion > otherVersion;
  return StrictlyDominates(WithoutTrailingZeroes(siteManyVersion), WithoutTrailingZeroes(manyVersion));
}

void DataSerializeForFileDownload(DataWriter& writer, KintraMessagePayload const& payload) {
  WriteU32(writer, payload.messageType);
  WriteU64(writer, payload.computerId);
  WriteU32(writer, payload.deploymentId);
  WriteText(writer, payload.hash);
  WriteU32(writer, payload.priority);
  WriteClients(writer, payload.clients, false);
  WriteFileHashes(writer, payload.fileHashes);
}

void DataSerializeForSiteGather(DataWriter& writer, KintraMessagePayload const& payload) {
  WriteU32(writer, payload.messageType);
  WriteU32(writer, payload.payloadType);
  WriteU64(writer, payload.computerId);
  WriteU32(writer, payload.deploymentId);
  WriteText(writer, payload.hash);
  WriteU32(writer, payload.priority);
  DataSerialize(writer, static_cast<int>(payload.siteVersion));
  DataSerialize(writer, ConstManyVersionRef(payload.siteManyVersion));
  WriteClients(writer, payload.clients, true);
  WriteFileHashes(writer, payload.fileHashes);
}

void DataSerializeForFileDownload(DataReader& reader, KintraMessagePayload& payload) {
  KintraMessagePayload read;
  read.messageType = ReadU32(reader);
  read.computerId = ReadU64(reader);
  read.deploymentId = ReadU32(reader);
  read.hash = ReadHash(reader);
  read.priority = ReadU32(reader);
  read.clients = ReadClients(reader, false);
  read.fileHashes = ReadFileHashes(reader);
  read.valid = true;
  payload = std::move(read);
}

void DataSerializeForSiteGather(DataReader& reader, KintraMessagePayload& payload) {
  KintraMessagePayload read;
  read.messageType = ReadU32(reader);
  read.payloadType = ReadU32(reader);
  read.computerId = ReadU64(reader);
  read.deploymentId = ReadU32(reader);
  read.hash = ReadHash(reader);
  read.priority = ReadU32(reader);
  read.siteVersion = ReadI32(reader);
  DataSerialize(reader, read.siteManyVersion);
  read.clients = ReadClients(reader, true);
  read.fileHashes = ReadFileHashes(reader);
  read.valid = true;
  payload = std::move(read);
}

std::string KintraRecordBytes(KintraMessagePayload const& payload, bool site) {
  std::string bytes;
  StringReceiver receiver(bytes);
  receiver.Start();
  if (site) {
    DataSerializeForSiteGather(receiver, payload);
  } else {
    DataSerializeForFileDownload(receiver, payload);
  }
  receiver.ReceiveEnd();
  return bytes;
}

KintraMessagePayload ReadKintraRecord(std::string_view bytes, bool site) {
  ConstDataReader reader{ConstData(bytes)};
  KintraMessagePayload payload;
  if (site) {
    DataSerializeForSiteGather(reader, payload);
  } else {
    DataSerializeForFileDownload(reader, payload);
  }
  return payload;
}

namespace {
std::string PeerTextStart(std::string_view hash, std::uint32_t priority, std::uint64_t clientId,
                          std::uint32_t deploymentId) {
  std::string text(hash);
  text += ',';
  AppendMessageDecimal(text, priority);
  text += ',';
  AppendMessageDecimal(text, clientId);
  text += ',';
  AppendMessageDecimal(text, deploymentId);
  text += ',';
  return text;
}
}  // namespace

std::string BuildPeerFileText(std::string_view hash, std::uint32_t priority, std::uint64_t clientId,
                              std::uint32_t deploymentId) {
  return PeerTextStart(hash, priority, clientId, deploymentId) + "-1,,8,";
}

std::string BuildPeerSiteText(std::string_view hash, std::uint32_t priority, std::uint64_t clientId,
                              std::uint32_t deploymentId, std::int32_t siteVersion,
                              ConstManyVersionRef manyVersion) {
  std::string text = PeerTextStart(hash, priority, clientId, deploymentId);
  text += std::to_string(siteVersion);
  text += ',';
  std::string many(ManyVersionToText(manyVersion).Content().AsStringView());
  std::replace(many.begin(), many.end(), ',', ';');
  text += many;
  text += ",9,";
  return text;
}

std::string_view NextKey(std::string_view& rest) {
  std::size_t const comma = rest.find(',');
  if (comma == std::string_view::npos) throw UDPMessageException();
  std::string_view const field = rest.substr(0, comma);
  rest.remove_prefix(comma + 1);
  return field;
}

KintraMessageType GetKintraMessageType(std::string_view text) {
  try {
    std::string_view rest = text;
    NextKey(rest);
    std::uint32_t priority = 0;
    std::uint64_t clientId = 0;
    std::uint32_t deploymentId = 0;
    std::int32_t siteVersion = 0;
    std::uint32_t type = 0;
    if (!ReadMessageNumber(NextKey(rest), priority) || !ReadMessageNumber(NextKey(rest), clientId) ||
        !ReadMessageNumber(NextKey(rest), deploymentId) || !ReadMessageNumber(NextKey(rest), siteVersion)) {
      return kKintraPeerFile;
    }
    ReadManyVersionField(NextKey(rest));
    if (!ReadMessageNumber(NextKey(rest), type)) return kKintraPeerFile;
    return type;
  } catch (UDPMessageException const&) {
    return kKintraPeerFile;
  }
}

KintraMessagePayload ReadPeerMessage(std::string_view text) {
  try {
    std::string_view rest = text;
    std::string_view const hash = NextKey(rest);
    std::uint32_t priority = 0;
    std::uint64_t clientId = 0;
    if (!IsKintraHash(hash) || !ReadMessageNumber(NextKey(rest), priority) || !ReadMessageNumber(NextKey(rest), clientId)) {
      return KintraMessagePayload::Invalid();
    }
    std::uint32_t deploymentId = 0;
    try {
      if (!ReadMessageNumber(NextKey(rest), deploymentId)) deploymentId = 0;
    } catch (UDPMessageException const&) {
      deploymentId = 0;
    }
    return KintraMessagePayload::CreateMulticastDownloadFile(clientId, hash, priority, deploymentId);
  } catch (UDPMessageException const&) {
    return KintraMessagePayload::Invalid();
  }
}

KintraMessagePayload ReadPeerGatherMessage(std::string_view text) {
  try {
    std::string_view rest = text;
    std::string_view const hash = NextKey(rest);
    std::uint32_t priority = 0;
    std::uint64_t clientId = 0;
    std::uint32_t deploymentId = 0;
    std::int32_t siteVersion = 0;
    if (!IsKintraHash(hash) || !ReadMessageNumber(NextKey(rest), priority) || !ReadMessageNumber(NextKey(rest), clientId) ||
        !ReadMessageNumber(NextKey(rest), deploymentId) || !ReadMessageNumber(NextKey(rest), siteVersion)) {
      return KintraMessagePayload::Invalid();
    }
    ManyVersion const many = ReadManyVersionField(NextKey(rest));
    return KintraMessagePayload::CreateMulticastGatherSite(clientId, hash, priority, deploymentId, siteVersion,
                                                           many);
  } catch (UDPMessageException const&) {
    return KintraMessagePayload::Invalid();
  }
}

namespace {
// Copies what fits from `at` on; the position after the bytes that would have been written.
std::size_t CopyDatagramCut(KintraDatagramBuffer& buffer, std::size_t at, void const* bytes, std::size_t length) {
  if (at < buffer.size()) std::memcpy(buffer.data() + at, bytes, std::min(length, buffer.size() - at));
  return at + length;
}

std::size_t PutDatagramBigEndian(KintraDatagramBuffer& buffer, std::size_t at, std::uint32_t value) {
  unsigned char const bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                  static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return CopyDatagramCut(buffer, at, bytes, 4);
}
}  // namespace

std::size_t BuildKintraDatagram(KintraDatagramBuffer& buffer, std::uint32_t sequence, std::uint32_t kind,
                                std::string_view text) {
  buffer.fill(0);
  std::string const kindText = std::to_string(kind);
  std::size_t at = CopyDatagramCut(buffer, 0, "ZLNKT", 5);
  at = PutDatagramBigEndian(buffer, at, sequence);
  at = PutDatagramBigEndian(buffer, at, kKintraCommand);
  at = PutDatagramBigEndian(buffer, at, static_cast<std::uint32_t>(kindText.size()));
  at = PutDatagramBigEndian(buffer, at, static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), 0xFFFFFFFFu)));
  at = CopyDatagramCut(buffer, at, kindText.data(), kindText.size());
  at = CopyDatagramCut(buffer, at, text.data(), text.size());
  at = CopyDatagramCut(buffer, at, "DONE", 4);
  return std::min(at, buffer.size());
}
