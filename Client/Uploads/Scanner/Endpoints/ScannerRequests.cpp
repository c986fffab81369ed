/*
 * Turns the JSON bodies of upload and delete requests into plain structs and checks the announced
 * body length and names used in paths. Text members are first read into the JSON layer's own
 * string type and then copied out as std::string. Both parsers require the root to be an object
 * before they look up a member, and parse errors can travel as boost error codes.
 */
#include "Client/Uploads/Scanner/Endpoints/ScannerRequests.h"

#include "Client/Sites/Archives/ArchiveEntryName.h"
#include "Formats/JSON/JSONSerialize.h"

namespace zn {

namespace {

std::string Bytes(AutoUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

void SerializeUpload(SharingPtr<JSONValue> const& target, ScannerUploadRequest& request) {
  AutoUString<UTF8> path;
  AutoUString<UTF8> fileset;
  AutoUString<UTF8> app;
  JSONMember(target, UTF8Ref("path"), path, true);
  JSONMember(target, UTF8Ref("fileset"), fileset, true);
  JSONMember(target, UTF8Ref("transient"), request.transient, true);
  JSONMember(target, UTF8Ref("app"), app, true);
  request.path = Bytes(path);
  request.fileset = Bytes(fileset);
  request.app = Bytes(app);
}

}  // namespace

ScannerUploadRequest JSONDeserializeUploadRequest(UStringRef<UTF8> const& text) {
  ScannerUploadRequest request;
  SharingPtr<JSONValue> const root = ParseJSONToTree(text);
  JSONNodeAs<JSONObject>(root);
  SerializeUpload(root, request);
  return request;
}

ScannerDeleteRequest JSONDeserializeDeleteRequest(UStringRef<UTF8> const& text) {
  ScannerDeleteRequest request;
  SharingPtr<JSONValue> const root = ParseJSONToTree(text);
  JSONNodeAs<JSONObject>(root);
  AutoUString<UTF8> hash;
  JSONMember(root, UTF8Ref("hash"), hash, true);
  request.hash = Bytes(hash);
  return request;
}

bool IsSingleNameComponent(std::string_view name) { return ArchiveEntryNames::IsSinglePathComponent(name); }

// The length is written only for Known. With a limit of 100, "100" gives Known, "101" TooLarge and
// "10x" Unknown.
BodyLength ParseContentLength(std::string_view text, std::size_t limit, std::size_t& length) {
  if (text.empty()) return BodyLength::Unknown;
  bool tooLarge = false;
  std::size_t value = 0;
  for (char const c : text) {
    if (c < '0' || c > '9') return BodyLength::Unknown;
    // Adding stops past the limit, so a long number cannot wrap round to a small one, provided ten
    // times the limit fits in size_t. The scan goes on, since a later non-digit still means
    // Unknown.
    if (!tooLarge) value = value * 10 + std::size_t(c - '0');
    tooLarge = tooLarge || value > limit;
  }
  if (tooLarge) return BodyLength::TooLarge;
  length = value;
  return BodyLength::Known;
}

std::string JsonDeserializeCategory::message(int value) const {
  switch (value) {
    case 0:
      return "ok";
    case 1:
      return "JSON parsing error";
    default:
      return "Unknown JSON error";
  }
}

JsonDeserializeCategory const& GetJsonDeserializeCategory() {
  // Error codes keep a pointer to their category, so they all share this one instance.
  static JsonDeserializeCategory const category;
  return category;
}

boost::system::error_code make_error_code(JsonDeserializeError value) {
  return boost::system::error_code(static_cast<int>(value), GetJsonDeserializeCategory());
}

}  // namespace zn
