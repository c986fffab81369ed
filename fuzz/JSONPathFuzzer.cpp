// JSON paths from relevance text, looked up in a small fixed tree: every path selects a node of
// the tree or fails with one of the lookup's own failures.

#include "Core/Ascii/AsciiNumerals.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONPath.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static SharingPtr<JSONValue> const root = ParseJSONToTree(
      UTF8Ref("{\"a\":{\"b\":[10,{\"c\":[]}]},\"x.y\":1,\"it's\":2,\"\":{\"\":3},\"q\\\"\":[[4]]}"));
  try {
    SharingPtr<JSONValue> const node = ParseJSONPath(UStringRef<UTF8>(data, data + size), root);
    fuzz::Check(bool(node), "a path selected no node");
  } catch (InvalidJSONPath const&) {
  } catch (JSONTypeMismatch const&) {
  } catch (NotANumeral const&) {
  } catch (NumeralTooLarge const&) {
  } catch (InvalidJSON const&) {
  }
  return 0;
}
