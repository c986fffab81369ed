// Reading a 1 MB XML property list (a dictionary of sections, each a dictionary of settings
// with strings, integers, dates and arrays, as preferences files hold them), side by side with
// two references over the same text: a plain scan that counts its "<key>" tags, which is the
// least any reader must do, and writing the read value back as text. The binary reader reads a
// list of 1 MiB in its form, timed against the XML reader over the same value as XML text; the
// goal is a ratio of at most 1/3.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PairedRatio.h"
#include "Platform/CFValues.h"
#include "Platform/PropertyListBinary.h"
#include "Platform/PropertyListXML.h"

namespace {

struct Document {
  std::string text;
  std::int64_t keys = 0;
};

Document const& OneMegabyte() {
  static Document const document = [] {
    Document d;
    d.text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (int section = 0; d.text.size() < (1u << 20); ++section) {
      d.text += "\t<key>Section " + std::to_string(section) + "</key>\n\t<dict>\n";
      ++d.keys;
      for (int item = 0; item < 20; ++item) {
        std::string const n = std::to_string(item);
        d.text +=
            "\t\t<key>_HTTPServer_Setting_" + n + "</key>\n\t\t<string>value &amp; text " + n + "</string>\n";
        d.text += "\t\t<key>count" + n + "</key>\n\t\t<integer>" + std::to_string(section * 1000 + item) +
                  "</integer>\n";
        d.keys += 2;
      }
      d.text += "\t\t<key>when</key>\n\t\t<date>2024-02-29T12:00:00Z</date>\n";
      d.text +=
          "\t\t<key>list</key>\n\t\t<array>\n\t\t\t<true/>\n\t\t\t<real>2.5</real>\n\t\t</array>\n\t</"
          "dict>\n";
      d.keys += 2;
    }
    d.text += "</dict>\n</plist>\n";
    return d;
  }();
  return document;
}

std::int64_t CountKeys(CFTypeRef value) {
  if (value->Kind() == CFKind::Array) {
    std::int64_t count = 0;
    for (CFTypeRef element : static_cast<CFArrayRef>(value)->Elements()) count += CountKeys(element);
    return count;
  }
  if (value->Kind() != CFKind::Dictionary) return 0;
  std::int64_t count = 0;
  for (auto const& [key, entry] : static_cast<CFDictionaryRef>(value)->Items())
    count += 1 + CountKeys(entry.value);
  return count;
}

__attribute__((noinline)) std::int64_t ParsePass(CFDataRef data) {
  AutoCFPropertyList const value = CreatePropertyListFromXML(data, kCFPropertyListImmutable);
  return CountKeys(value);
}

__attribute__((noinline)) std::int64_t ScanPass(std::string_view text) {
  std::int64_t count = 0;
  for (auto at = text.find("<key>"); at != std::string_view::npos; at = text.find("<key>", at + 5)) ++count;
  return count;
}

__attribute__((noinline)) std::int64_t WritePass(CFTypeRef value) {
  std::string const text = MakePropertyListXMLText(value);
  return ScanPass(text);
}

void ParseAgainstScan(benchmark::State& state) {
  Document const& document = OneMegabyte();
  AutoCFData const data = MakeCFData(ConstData(std::string_view(document.text)));
  PairedRatio::Run(
      state, document.keys, document.keys, [&] { return ParsePass(data); },
      [&] { return ScanPass(document.text); });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document.text.size()));
}

void ParseAgainstWrite(benchmark::State& state) {
  Document const& document = OneMegabyte();
  AutoCFData const data = MakeCFData(ConstData(std::string_view(document.text)));
  AutoCFPropertyList const value = CreatePropertyListFromXML(data, kCFPropertyListImmutable);
  PairedRatio::Run(
      state, document.keys, document.keys, [&] { return ParsePass(data); }, [&] { return WritePass(value); });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document.text.size()));
}

// The same kind of value grown until its binary form holds 1 MiB, in both forms.
struct Twins {
  std::vector<unsigned char> binary;
  std::string xml;
  std::int64_t keys = 0;
};

std::string SectionsText(int sections) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (int section = 0; section < sections; ++section) {
    std::string const s = std::to_string(section);
    text += "<key>Section " + s + "</key><dict>";
    for (int item = 0; item < 20; ++item) {
      std::string const n = std::to_string(item);
      text += "<key>_HTTPServer_Setting_" + n + "</key><string>value &amp; text " + s + "." + n + "</string>";
      text += "<key>count" + n + "</key><integer>" + std::to_string(section * 1000 + item) + "</integer>";
    }
    text += "<key>when</key><date>2024-02-29T12:00:00Z</date>";
    text += "<key>list</key><array><true/><real>2.5</real></array></dict>\n";
  }
  return text + "</dict>\n</plist>\n";
}

Twins const& OneMebibyteBinary() {
  static Twins const twins = [] {
    // Equal keys and values are written once in the binary form, as writers of the form do, so
    // the sections are counted out until it holds 1 MiB.
    auto const make = [](int sections) {
      Twins t;
      std::string const text = SectionsText(sections);
      AutoCFData const data = MakeCFData(ConstData(std::string_view(text)));
      AutoCFPropertyList const value = CreatePropertyListFromXML(data, kCFPropertyListImmutable);
      t.binary = MakePropertyListBinaryBytes(value);
      t.xml = MakePropertyListXMLText(value);
      t.keys = CountKeys(value);
      return t;
    };
    Twins const sample = make(100);
    return make(int(100 * (1u << 20) / sample.binary.size()) + 1);
  }();
  return twins;
}

void BinaryAgainstXML(benchmark::State& state) {
  Twins const& twins = OneMebibyteBinary();
  AutoCFData const binary = MakeCFData(ConstData(twins.binary.data(), twins.binary.size()));
  AutoCFData const xml = MakeCFData(ConstData(std::string_view(twins.xml)));
  PairedRatio::Run(
      state, twins.keys, twins.keys, [&] { return ParsePass(binary); }, [&] { return ParsePass(xml); });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(twins.binary.size()));
  state.counters["binary bytes"] = double(twins.binary.size());
}

BENCHMARK(ParseAgainstScan)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAgainstWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BinaryAgainstXML)->Unit(benchmark::kMillisecond);

}  // namespace
