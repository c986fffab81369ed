#pragma once
// Parts the benchmarks over the advice list share: a reader that makes an entry of every message
// part of a file, and notations kept in memory instead of the site store's files.

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/Notation.h"

namespace content_store_bench {

// An entry where each part's body starts, completed where the part ends.
class EntryMaker : public AdviceListReceiver {
 public:
  EntryMaker(AdviceList& list, MessageFile& file) : AdviceListReceiver(list, file) {}
  // The walk ignores every field unless told the content type: without it every file would be
  // one plain-text leaf and its messages would never become entries.
  DataReceiver& StartField(unsigned long long position, ConstData name) override {
    if (std::string_view(reinterpret_cast<char const*>(name.begin()), name.size()) == "content-type")
      return ContentTypeField();
    return AdviceListReceiver::StartField(position, name);
  }
  LineReceiver& StartBody(unsigned long long position) override {
    LineReceiver& body = AdviceListReceiver::StartBody(position);
    List().AdviceStart(*File(), AdviceListIndex(), static_cast<std::uint32_t>(PartStart()),
                       static_cast<std::uint32_t>(position), ParentAdviceListIndex(), AnalysisType(), Leaf(), false,
                       InspectionFingerprint::NotFingerprintable(), false, false, 0, false, false, true);
    return body;
  }
  void ReceiveEnd(unsigned long long position) override {
    AdviceListReceiver::ReceiveEnd(position);
    List().AdviceEnd(AdviceListIndex(), static_cast<std::uint32_t>(position), List().Entry(AdviceListIndex()).Flags());
  }
};

// One file's notations in memory.
class Notations : public NotationStorage {
 public:
  void Read(std::uint32_t index, Notation& notation) override {
    auto const found = records.find(index);
    if (found != records.end()) notation.Unpack(found->second);
  }
  void Write(std::uint32_t index, Notation const& notation) override { notation.Pack(records[index]); }
  std::uint32_t NotationCount() const override { return records.empty() ? 0 : records.rbegin()->first + 1; }
  void DiscardNotations() override { records.clear(); }
  void KeepNotationsInSiteStore() override {}
  void Close() override {}
  std::map<std::uint32_t, NotationBuffer> records;
};

// Installed with MessageStorePorts::SetNotationStorage: every file gets notations in memory.
class NotationFactory : public NotationStorageFactory {
 public:
  bool Find(FileLocation const&) const override { return false; }
  std::unique_ptr<NotationStorage> Open(MessageFile&, FileLocation const&) override {
    return std::make_unique<Notations>();
  }
};

}  // namespace content_store_bench
