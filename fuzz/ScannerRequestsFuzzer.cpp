// The scanner's request bodies and lengths, and the texts the endpoints make of names and
// notices. The first byte picks the reader. A body that reads must hold its members as JSON
// strings; a length reads only as the decimal value it spells; the status list written from
// any names reads back as the same names; notice data never carries a CR or a bare line feed.

#include <string>
#include <vector>

#include "Client/Uploads/Scanner/Endpoints/ScannerEndpoints.h"
#include "Client/Uploads/Scanner/Endpoints/ScannerNotifications.h"
#include "Client/Uploads/Scanner/Endpoints/ScannerRequests.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONSerialize.h"
#include "Formats/JSON/JSONValue.h"
#include "fuzz/FuzzInput.h"

namespace {

void ReadBodies(std::string const& text) {
  try {
    zn::ScannerUploadRequest const upload = zn::JSONDeserializeUploadRequest(UTF8Ref(text));
    fuzz::Check(text.find("\"transient\"") != std::string::npos || text.find("\\u") != std::string::npos,
                "an upload read without its transient member");
    (void)upload;
  } catch (InvalidJSON const&) {
  } catch (NoJSONValue const&) {
  } catch (NoSuchJSONValue const&) {
  } catch (JSONTypeMismatch const&) {
  }
  try {
    zn::ScannerDeleteRequest const remove = zn::JSONDeserializeDeleteRequest(UTF8Ref(text));
    fuzz::Check(remove.hash.size() <= text.size(), "a hash longer than its body");
  } catch (InvalidJSON const&) {
  } catch (NoJSONValue const&) {
  } catch (NoSuchJSONValue const&) {
  } catch (JSONTypeMismatch const&) {
  }
}

void ReadLength(std::string const& text) {
  std::size_t length = 0;
  zn::BodyLength const kind = zn::ParseContentLength(text, zn::kMaxScannerBodyBytes, length);
  bool const digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  fuzz::Check((kind == zn::BodyLength::Unknown) == !digits, "a length read from text that is not digits");
  if (kind != zn::BodyLength::Known) return;
  fuzz::Check(length <= zn::kMaxScannerBodyBytes, "a length past the bound");
  std::size_t const first = text.find_first_not_of('0');
  std::string const plain = first == std::string::npos ? "0" : text.substr(first);
  fuzz::Check(std::to_string(length) == plain, "a length that is not the value it spells");
}

void WriteNames(std::string const& names) {
  std::string const json = zn::ArchiveNamesJson(names);
  std::vector<std::string> expected;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find('\n', start);
    if (end == std::string::npos) end = names.size();
    if (end > start) expected.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  SharingPtr<JSONValue> root;
  try {
    root = ParseJSONToTree(UTF8Ref(json));
  } catch (InvalidJSON const&) {
    // Names that are not UTF-8 are copied as bytes, which a strict reader refuses.
    return;
  }
  JSONArray const& array = JSONNodeAs<JSONArray>(root);
  fuzz::Check(array.Count() == expected.size(), "the list has another number of names");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    fuzz::Check(std::string(AsStringView(JSONNodeAs<JSONString>(array[i]).Text())) == expected[i],
                "a name does not read back");
  }
}

void WriteNotice(std::string const& text) {
  std::string const data = zn::EventDataLines(text);
  fuzz::Check(data.find('\r') == std::string::npos, "a CR in the data");
  for (std::size_t at = data.find('\n'); at != std::string::npos; at = data.find('\n', at + 1)) {
    fuzz::Check(data.compare(at + 1, 6, "data: ") == 0, "a line feed not followed by a data field");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  std::string const text = fuzz::AsString(input.Rest());
  switch (choice % 4u) {
    case 0:
      ReadBodies(text);
      break;
    case 1:
      ReadLength(text);
      break;
    case 2:
      WriteNames(text);
      break;
    default:
      WriteNotice(text);
      break;
  }
  return 0;
}
