// The XML tokenizer, alone and with the tree builder, against expat on a generated 10 MB
// document, and the recycling parser re-reading a document of the same shape, which must make
// no new allocation at all (counter "allocations", an error when it is not 0).

#include <expat.h>

#include <string>

#include "AllocationCounter.h"
#include "Formats/XML/XMLTreeParser.h"
#include "PairedRatio.h"

namespace {

// Items of two elements each, with attributes, an escape and a CDATA section, indented as the
// writer indents.
std::string const& Document() {
  static std::string const text = [] {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>";
    for (int i = 0; out.size() < 10 * 1024 * 1024; ++i) {
      out += "\n\t<Item id=\"" + std::to_string(i) + "\" kind=\"plain\">text &amp; more " +
             std::to_string(i % 97) + "<Sub><![CDATA[<x>]]></Sub></Item>";
    }
    out += "\n</Root>\n";
    return out;
  }();
  return text;
}

std::int64_t ElementCount() {
  static std::int64_t const count = [] {
    std::int64_t n = 0;
    for (std::size_t at = Document().find("<Item"); at != std::string::npos;
         at = Document().find("<Item", at + 1)) {
      n += 2;
    }
    return n + 1;
  }();
  return count;
}

UStringRef<UTF8> DocumentRef() { return UTF8Ref(Document()); }

class CountingHandler : public XMLHandler {
 public:
  void StartElement(UStringRef<UTF8> const&, XMLAttributeList const&) override { ++elements; }
  void EndElement(UStringRef<UTF8> const&) override {}
  void Characters(UStringRef<UTF8> const& text) override { bytes += static_cast<std::int64_t>(text.size()); }
  void DoProcessingInstructionElement(UStringRef<UTF8> const&, XMLAttributeList const&) override {}
  std::int64_t elements = 0;
  std::int64_t bytes = 0;
};

// The expat side reports the same events; with a receiver it builds the same tree.
struct ExpatSide {
  std::int64_t elements = 0;
  std::int64_t bytes = 0;
  XMLReceiver* receiver = nullptr;
  XMLAttributeMap map;
};

void ExpatStart(void* data, XML_Char const* name, XML_Char const** attributes) {
  auto& side = *static_cast<ExpatSide*>(data);
  ++side.elements;
  if (!side.receiver) return;
  side.map.clear();
  for (XML_Char const** a = attributes; *a; a += 2) side.map.insert_or_assign(UTF8Ref(a[0]), UTF8Ref(a[1]));
  side.receiver->StartElement(UTF8Ref(name), side.map);
}

void ExpatEnd(void* data, XML_Char const*) {
  auto& side = *static_cast<ExpatSide*>(data);
  if (side.receiver) side.receiver->EndElement();
}

void ExpatText(void* data, XML_Char const* text, int length) {
  auto& side = *static_cast<ExpatSide*>(data);
  side.bytes += length;
  auto const* p = reinterpret_cast<unsigned char const*>(text);
  if (side.receiver) side.receiver->Characters(UStringRef<UTF8>(p, p + length));
}

std::int64_t ExpatParse(XMLReceiver* receiver) {
  ExpatSide side;
  side.receiver = receiver;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &side);
  XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
  XML_SetCharacterDataHandler(parser, ExpatText);
  bool const ok =
      XML_Parse(parser, Document().data(), static_cast<int>(Document().size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok ? side.elements : -1;
}

__attribute__((noinline)) std::int64_t TokenizerPass() {
  CountingHandler handler;
  SimpleXMLParserPL parser(handler);
  parser.Parse(DocumentRef());
  return handler.elements;
}

__attribute__((noinline)) std::int64_t ExpatPass() { return ExpatParse(nullptr); }

std::int64_t Count(XMLElement const& element) {
  std::int64_t n = 1;
  for (XMLElement const& child : element.Children()) n += Count(child);
  return n;
}

__attribute__((noinline)) std::int64_t TreePass() { return Count(*SimpleXML::ParseXMLToTree(DocumentRef())); }

__attribute__((noinline)) std::int64_t ExpatTreePass() {
  XMLTreeParser tree;
  if (ExpatParse(&tree) < 0) return -1;
  return Count(*tree.TakeRoot());
}

void BM_Tokenizer_vs_Expat(benchmark::State& state) {
  PairedRatio::Run(state, ElementCount(), ElementCount(), TokenizerPass, ExpatPass);
}
BENCHMARK(BM_Tokenizer_vs_Expat)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TokenizerAndTree_vs_ExpatAndTree(benchmark::State& state) {
  PairedRatio::Run(state, ElementCount(), ElementCount(), TreePass, ExpatTreePass);
}
BENCHMARK(BM_TokenizerAndTree_vs_ExpatAndTree)->Unit(benchmark::kMillisecond)->Iterations(5);

// The recycling parser reads the document, then reads it again into the same tree; the second
// read is timed against the first and must not allocate.
void BM_RecyclingReparse_vs_FirstParse(benchmark::State& state) {
  std::uint64_t allocations = 0;
  auto countAll = [](XMLElementPL const& root) {
    std::int64_t n = 1;
    for (XMLElementPL const& child : root.GetElementList()) {
      n += 1 + static_cast<std::int64_t>(child.GetElementList().size());
    }
    return n;
  };
  XMLTreeParserPL recycled;
  recycled.Parse(DocumentRef());
  (void)countAll(*recycled.Root());
  auto reparse = [&] {
    std::uint64_t const before = allocationCount.load();
    recycled.Reset();
    recycled.Parse(DocumentRef());
    std::int64_t const n = countAll(*recycled.Root());
    allocations += allocationCount.load() - before;
    return n;
  };
  auto first = [&] {
    XMLTreeParserPL fresh;
    fresh.Parse(DocumentRef());
    return countAll(*fresh.Root());
  };
  PairedRatio::Run(state, ElementCount(), ElementCount(), reparse, first);
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("re-parsing a same-shaped document allocated");
}
BENCHMARK(BM_RecyclingReparse_vs_FirstParse)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
