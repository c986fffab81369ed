#pragma once
// Helpers of the site file list tests: a receiver that keeps what a read delivers, one that keeps
// the text a writer starts afresh, list texts built from header lines and entries, and a
// transcode context of either answer.

#include <string>
#include <vector>

#include "Client/Sites/FileList/FileListHeaderSet.h"
#include "Client/Sites/FileList/FileListMaker.h"
#include "Client/Sites/FileList/FileListReceiver.h"
#include "Client/Sites/FileList/InspectorTranscodeContext.h"
#include "Strings/CharacterSet.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Core/Streams/DataReceiver.h"

namespace zln_test {

class CollectedList : public FileListReceiver {
 public:
  void Start(FileListHeaderSet const& h) override {
    headers = h;
    ++starts;
  }
  void ReceiveFileListEntry(STDFileItem const& item) override { items.push_back(item); }
  void ReceiveEnd() override { ++ends; }

  FileListHeaderSet headers;
  std::vector<STDFileItem> items;
  int starts = 0;
  int ends = 0;
};

class TextReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { text.clear(); }
  void Receive(ConstData data) override { text.append(data.AsStringView()); }
  void ReceiveEnd() override {}
  std::string text;
};

class FixedTranscodeContext : public InspectorTranscodeContext {
 public:
  explicit FixedTranscodeContext(bool required) : m_required(required) {}
  bool RequiredForVkfAndUTF8() const override { return m_required; }
  // The readers ask only the question above.
  CharacterSetResult VkfToUTF8(UStringRef<IANANamedTextEncoding> const&, AutoUString<UTF8>&) const override {
    return Unused();
  }
  CharacterSetResult UTF8ToVkf(UStringRef<UTF8> const&, AutoUString<IANANamedTextEncoding>&) const override {
    return Unused();
  }
  bool RequiredForLocalAndUTF8() const override { return false; }
  CharacterSetResult LocalToUTF8(UStringRef<IANANamedTextEncoding> const&, AutoUString<UTF8>&) const override {
    return Unused();
  }
  CharacterSetResult UTF8ToLocal(UStringRef<UTF8> const&, AutoUString<IANANamedTextEncoding>&) const override {
    return Unused();
  }
  void LogError(CharacterSetResult const&) const override {}

 private:
  static CharacterSetResult Unused() { return CharacterSetResult(ICUResult(1, "unused")); }
  bool m_required;
};

inline std::string const kBoundary = "b0undary";

// A list message: the header lines (each ending in CR LF), then one part per entry text (its
// header lines, each ending in CR LF).
inline std::string ListText(std::string const& headerLines, std::vector<std::string> const& entries,
                            std::string const& contentType = "multipart/x-directory2") {
  std::string text = "MIME-Version: 1.0\r\n" + headerLines + "Content-Type: " + contentType + "; boundary=\"" +
                     kBoundary + "\"\r\n\r\n";
  for (std::string const& entry : entries) text += "--" + kBoundary + "\r\n\r\n" + entry + "\r\n";
  text += "--" + kBoundary + "--\r\n";
  return text;
}

inline std::string const kPlainEntry =
    "Name: a.txt\r\nType: FILE\r\nSize: 3\r\nURL: http://relay/a.txt\r\nModified: Sat, 01 Jan 2000 12:34:56 +0000\r\n";

inline CollectedList Read(std::string const& text, InspectorTranscodeContext const* context = nullptr) {
  CollectedList list;
  FileListMaker::Read(ConstData(std::string_view(text)), list, context);
  return list;
}

inline std::string NameOf(STDFileItem const& item) {
  return std::string(reinterpret_cast<char const*>(item.Name().Ref().begin()), item.Name().Ref().SizeInUnits());
}

inline std::string URLOf(STDFileItem const& item) { return std::string(item.Url().Bytes().AsStringView()); }

}  // namespace zln_test
