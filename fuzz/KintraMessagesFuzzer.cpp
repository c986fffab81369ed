// Peer messages as they arrive from other agents and from the relay. The first byte picks the
// reader: a datagram's payload text, or a relay record in its file or site form. A text read as
// a valid payload has a hexadecimal hash and reads back the same from the text built from it; a
// record that reads is written again and reads back byte for byte the same.

#include <string>
#include <string_view>

#include "Client/Kintra/KintraMessage.h"
#include "Core/Overflow.h"
#include "Files/FileErrors.h"
#include "fuzz/FuzzInput.h"

namespace {

void ReadText(std::string_view text) {
  KintraMessageType const type = GetKintraMessageType(text);
  KintraMessagePayload const payload = type == kKintraPeerSite ? ReadPeerGatherMessage(text) : ReadPeerMessage(text);
  if (!payload.valid) {
    fuzz::Check(payload.messageType == kKintraUnknown && payload.hash.empty(), "an invalid payload keeps fields");
    return;
  }
  fuzz::Check(IsKintraHash(payload.hash), "a valid payload has a hash that is no digest");
  std::string const again =
      payload.payloadType == kKintraGatherSite
          ? BuildPeerSiteText(payload.hash, payload.priority, payload.computerId, payload.deploymentId,
                              payload.siteVersion, payload.siteManyVersion)
          : BuildPeerFileText(payload.hash, payload.priority, payload.computerId, payload.deploymentId);
  KintraMessagePayload const reread =
      payload.payloadType == kKintraGatherSite ? ReadPeerGatherMessage(again) : ReadPeerMessage(again);
  fuzz::Check(reread.valid && reread.ToString() == payload.ToString(), "a payload text does not read back");
  KintraDatagramBuffer buffer;
  std::size_t const length = BuildKintraDatagram(buffer, 1, 4, again);
  fuzz::Check(length <= kKintraDatagramCapacity, "a datagram outgrows its buffer");
}

void ReadRecord(std::string_view bytes, bool site) {
  KintraMessagePayload payload;
  try {
    payload = ReadKintraRecord(bytes, site);
  } catch (NoMoreData const&) {
    return;
  } catch (KintraRecordInvalid const&) {
    return;
  } catch (RequiredValueWouldOverflow const&) {
    return;
  }
  std::string const written = KintraRecordBytes(payload, site);
  fuzz::Check(KintraRecordBytes(ReadKintraRecord(written, site), site) == written, "a relay record does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view const rest(reinterpret_cast<char const*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      ReadText(rest);
      break;
    case 1:
      ReadRecord(rest, false);
      break;
    default:
      ReadRecord(rest, true);
      break;
  }
  return 0;
}
