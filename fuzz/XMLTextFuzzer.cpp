// XML text from the UI process and from request files: the first byte picks how many seed
// bytes follow, which cut the rest into pieces. The tree built from the pieces must equal the
// tree built from the whole text, and a recycling parser that read another document first must
// build the same tree as a fresh one. Nesting, element and attribute limits must hold.

#include <string>

#include "Formats/XML/XMLTreeParser.h"
#include "Formats/XML/XMLWriter.h"
#include "fuzz/FuzzInput.h"

namespace {

class Collect : public UTextReceiver<UTF8> {
 public:
  void Start(UTF8 const&) override {}
  void Receive(ConstArrayOf<unsigned char> units) override {
    text.append(reinterpret_cast<char const*>(units.begin()), units.size());
  }
  void ReceiveEnd() override {}
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<unsigned char> units) override {
    return text.size() + units.size();
  }
  std::string text;
};

std::string Written(XMLElement const& root) {
  Collect out;
  XMLWriter(out, XMLWriter::XMLFormatStyle{2}).WriteXMLElement(root);
  return out.text;
}

// A plain dump of the recycling tree, children listed as readers list them.
void Dump(XMLElementPL const& element, std::string& out, unsigned depth) {
  fuzz::Check(depth <= XMLTreeLimits::kDefaultDepth, "a recycled tree is deeper than the limit");
  fuzz::Check(element.Attributes().size() <= XMLTreeLimits::kDefaultAttributes,
              "a recycled element has more attributes than the limit");
  out += '<';
  out += AsStringView(element.name.Ref());
  for (XMLAttributePair const& a : element.Attributes()) {
    out += ' ';
    out += AsStringView(a.first.Ref());
    out += '=';
    out += AsStringView(a.second.Ref());
  }
  out += '>';
  out += AsStringView(element.text.Ref());
  for (XMLElementPL const& child : element.GetElementList()) Dump(child, out, depth + 1);
  out += "</>";
}

std::string Dumped(XMLTreeParserPL const& parser) {
  std::string out;
  if (parser.Root()) Dump(*parser.Root(), out, 1);
  return out;
}

// The whole tree, or "" when the text holds no element or breaks a limit.
std::string TreeOf(std::vector<ConstData> const& pieces) {
  XMLTreeParser tree;
  SimpleXML::SAXParser parser(tree);
  try {
    for (ConstData piece : pieces) parser.Parse(UStringRef<UTF8>(piece.begin(), piece.end()));
  } catch (FormatError const&) {
    return "";
  }
  std::unique_ptr<XMLElement> root = tree.TakeRoot();
  return root ? Written(*root) : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(input.TakeByte() % 8);
  ConstData const text = input.Rest();
  UStringRef<UTF8> const whole(text.begin(), text.end());

  fuzz::Check(TreeOf({text}) == TreeOf(fuzz::Pieces(text, seed)),
              "a document fed in pieces gives another tree");

  XMLTreeParserPL fresh;
  XMLTreeParserPL recycled;
  try {
    fresh.Parse(whole);
  } catch (FormatError const&) {
    return 0;
  }
  try {
    recycled.Parse(UTF8Ref("<r a='1'><x>1</x><y><z>2</z></y><w>3</w></r>"));
    recycled.Reset();
    recycled.Parse(whole);
  } catch (FormatError const&) {
    fuzz::Fail("a recycling parser refuses a document a fresh one reads");
  }
  // A document without a start tag leaves the recycled root as the earlier document made it.
  if (fresh.Root())
    fuzz::Check(Dumped(fresh) == Dumped(recycled), "a recycled tree differs from a fresh one");
  return 0;
}
