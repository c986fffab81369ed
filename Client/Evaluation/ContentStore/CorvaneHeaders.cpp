#include "Client/Evaluation/ContentStore/CorvaneHeaders.h"

#include <cstdint>
#include <limits>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileReadingPath.h"
#include "Client/Evaluation/ContentStore/MessageReference.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Streams/LineReceiver.h"
#include "Formats/MIME/MessageReader.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneData.h"

namespace {

char Lower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool SameName(ConstData a, ConstData b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a.begin()[i]) != Lower(b.begin()[i])) return false;
  return true;
}

// Finds one field in a header section as the MIME reader reports it.
class CorvaneHeaderReceiver : public MessageReceiver {
 public:
  CorvaneHeaderReceiver(ConstData header, ConstData& name, ConstData& value, ConstData& rest)
      : m_header(header), m_name(name), m_value(value), m_rest(rest) {}

  void Start(unsigned long long) override {}
  DataReceiver& StartField(unsigned long long position, ConstData name) override {
    if (m_done) return DataReceiver::Ignore();
    if (position > m_header.size()) {
      Finish(false);
      return DataReceiver::Ignore();
    }
    if (m_matched) {
      m_rest = m_header.From(position);
      Finish(true);
      return DataReceiver::Ignore();
    }
    if (!m_name.empty()) {
      if (!SameName(m_name, name)) return DataReceiver::Ignore();
    } else {
      m_name = m_header.Middle(position, position + name.size());
    }
    m_matched = true;
    m_value = ConstData(m_header.begin() + position, m_header.begin() + position);
    return m_capture;
  }
  void EndField(unsigned long long) override {}
  LineReceiver& StartBody(unsigned long long) override {
    if (!m_done) AtEnd();
    return LineReceiver::Ignore();
  }
  void ReceiveEnd(unsigned long long) override {
    if (!m_done) AtEnd();
  }

  bool Result() const { return m_result; }

 private:
  class Capture : public DataReceiver {
   public:
    using DataReceiver::Receive;
    explicit Capture(CorvaneHeaderReceiver& owner) : m_owner(owner) {}
    void Start() override {}
    void Receive(ConstData data) override {
      if (!m_owner.m_done) m_owner.m_value = data;
    }
    void ReceiveEnd() override {}

   private:
    CorvaneHeaderReceiver& m_owner;
  };

  // The header section or the data ended: a field matched last is answered with the rest at
  // the end, so that the next call finds nothing.
  void AtEnd() {
    m_rest = ConstData(m_header.end(), m_header.end());
    Finish(m_matched);
  }
  void Finish(bool result) {
    m_result = result;
    m_done = true;
  }

  ConstData m_header;
  ConstData& m_name;
  ConstData& m_value;
  ConstData& m_rest;
  bool m_matched = false;
  bool m_done = false;
  bool m_result = false;
  Capture m_capture{*this};
};

}  // namespace

bool FRGetCorvaneHeader(ConstData header, ConstData& name, ConstData& value, ConstData& rest) {
  try {
    rest = header;
    if (header.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    CorvaneHeaderReceiver receiver(header, name, value, rest);
    MessageMaker message(receiver);
    LineMaker lines(message);
    lines.Start();
    lines.Receive(header);
    lines.ReceiveEnd();
    return receiver.Result();
  } catch (...) {
    return false;
  }
}

bool FRGetCorvaneProperties(SiteMap const* site, InspectorCorvaneData* data, bool relevantOnly, bool offersOnly) {
  if (site == nullptr || data == nullptr) return false;
  try {
    AdviceList& list = AdviceList::TheAdviceList();
    for (std::uint32_t i = data->adviceIndex; i < list.EntryCount(); ++i) {
      MessageLocation const& entry = list.Entry(i);
      if (!entry.Flag(kMessageComplete) || entry.File() == nullptr) continue;
      Site const* const owner = AdviceList::SiteOf(*entry.File());
      if (owner == nullptr || owner->Entry() != site) continue;
      if (relevantOnly && !entry.Flag(kMessageRelevant)) continue;
      if (offersOnly && !entry.Flag(kMessageOffer)) continue;
      if (!list.IsLeafOrGroupLeader(entry, i)) continue;
      data->adviceIndex = i;
      data->id = entry.Id();
      data->relevant = entry.Flag(kMessageRelevant);
      data->headerSize = 0;
      data->invalid = false;
      data->siteURL = std::string(AsStringView(owner->GetURL().UText()));
      return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool FRGetCorvaneHeaderSize(InspectorCorvaneData* data) {
  if (data == nullptr || data->invalid) return false;
  try {
    AdviceList& list = AdviceList::TheAdviceList();
    if (data->adviceIndex >= list.EntryCount()) return false;
    MessageReference const message(list.Entry(data->adviceIndex));
    data->headerSize = message->Get().BodyStart() - message->Get().HeaderStart();
    return true;
  } catch (...) {
    return false;
  }
}

bool FRGetCorvaneHeaderData(InspectorCorvaneData* data) {
  if (data == nullptr || data->invalid || data->headerBuffer == nullptr || data->headerSize == 0) return false;
  try {
    AdviceList& list = AdviceList::TheAdviceList();
    if (data->adviceIndex >= list.EntryCount()) return false;
    MessageLocation const& entry = list.Entry(data->adviceIndex);
    MessageFile& file = *entry.File();
    file.Open();
    try {
      MessageFileReadingPath(file).Read(entry.RangeStart(), data->headerBuffer, data->headerSize);
    } catch (...) {
      file.Close();
      throw;
    }
    file.Close();
    return true;
  } catch (...) {
    return false;
  }
}
