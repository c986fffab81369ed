// JSON from plug-ins, cloud metadata, the scanner socket and inspected files. The first byte
// chooses the size of the pieces the text is fed in; the rest is the document. A document fed
// in pieces must give what it gives whole, a recoded document must be JSON, and one without
// floats must read back as the same tree.

#include <algorithm>

#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONWriter.h"
#include "fuzz/FuzzInput.h"

namespace {

// The tree, or an empty pointer when the text is refused as JSON.
SharingPtr<JSONValue> Parse(ConstData text, std::size_t piece) {
  JSONParser parser;
  JSONValueMaker maker;
  UTextReceiver<UTF8>& input = parser(maker);
  try {
    input.Start(UTF8());
    for (unsigned char const* p = text.begin(); p < text.end(); p += piece) {
      input.Receive(ConstArrayOf<unsigned char>(p, std::min<std::size_t>(piece, text.end() - p)));
    }
    input.ReceiveEnd();
    return maker.Result();
  } catch (InvalidJSON const&) {
  }
  return SharingPtr<JSONValue>();
}

bool HasFloat(JSONValue const& value) {
  if (dynamic_cast<JSONFloat const*>(&value) != nullptr) return true;
  if (auto const* array = dynamic_cast<JSONArray const*>(&value)) {
    return std::any_of(array->Elements().begin(), array->Elements().end(),
                       [](SharingPtr<JSONValue> const& e) { return HasFloat(*e); });
  }
  if (auto const* object = dynamic_cast<JSONObject const*>(&value)) {
    for (auto const& pair : object->GetPairs()) {
      if (HasFloat(*pair.second)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::size_t const piece = input.TakeByte() % 8 + 1;
  ConstData const text = input.Rest();
  SharingPtr<JSONValue> const whole = Parse(text, text.size() + 1);
  SharingPtr<JSONValue> const pieces = Parse(text, piece);
  fuzz::Check(bool(whole) == bool(pieces), "a document fed in pieces is judged otherwise than whole");
  if (!whole) return 0;
  fuzz::Check(whole == pieces, "a document fed in pieces gives another tree");
  fuzz::Check(CloneJSONValue(whole) == whole, "a copy of a tree differs from it");
  AutoUString<UTF8> const recoded = RecodeJSON(UStringRef<UTF8>(text.begin(), text.end()));
  SharingPtr<JSONValue> const again = Parse(ConstData(recoded.Ref()), recoded.SizeInUnits() + 1);
  fuzz::Check(bool(again), "a recoded document is not JSON");
  fuzz::Check(HasFloat(*whole) || again == whole, "a recoded document reads back as another tree");
  return 0;
}
