#pragma once
// Message files made to order for the advice-list tests, the doubles of the managers the list
// hands messages to, and a fixture with an advice list of its own over an action site.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/Actions/Manager/ActionManagerPort.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListPorts.h"
#include "Client/Evaluation/ContentStore/MergeAdvisoryReceiver.h"
#include "Client/Evaluation/ContentStore/NotationHolder.h"
#include "Client/Evaluation/ContentStore/RelatedBodyFiller.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Client/UIChannel/Offers/Port/OfferManagerPort.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"
#include "tests/Client/Evaluation/ContentStore/ContentStoreDoubles.h"

namespace zln_test {

// One MIME part: its header lines (each without its line break) and its body.
inline std::string MimePart(std::vector<std::string> const& headers, std::string const& body) {
  std::string text;
  for (std::string const& header : headers) text += header + "\r\n";
  return text + "\r\n" + body;
}

// A multipart body of the parts, delimited by the boundary.
inline std::string MultipartBody(std::string const& boundary, std::vector<std::string> const& parts) {
  std::string text;
  for (std::string const& part : parts) text += "--" + boundary + "\r\n" + part + "\r\n";
  return text + "--" + boundary + "--\r\n";
}

// A whole part whose body is a multipart: the content type with its boundary, then the other
// headers.
inline std::string MultipartPart(std::string const& type, std::string const& boundary,
                                 std::vector<std::string> headers, std::vector<std::string> const& parts,
                                 std::string const& parameters = "") {
  headers.insert(headers.begin(), "Content-Type: " + type + "; boundary=\"" + boundary + "\"" + parameters);
  return MimePart(headers, MultipartBody(boundary, parts));
}

// A message file: a digest of the content messages.
inline std::string DigestFile(std::vector<std::string> const& messages) {
  return MultipartPart("multipart/digest", "file-boundary", {"Subject: site content"}, messages);
}

// A plain text content message.
inline std::string TextMessage(std::string const& id, std::vector<std::string> headers = {},
                               std::string const& body = "body of the message") {
  headers.insert(headers.begin(), "X-Corvane-Id: " + id);
  headers.insert(headers.begin(), "Content-Type: text/plain");
  return MimePart(headers, body);
}

class RecordingActionManager : public ActionManagerPort {
 public:
  struct Call {
    std::uint32_t index;
    bool relevanceChanged;
  };
  void ClearRelevantActionList() override { ++clears; }
  void AddRelevantAction(MessageLocation&, std::uint32_t index, bool relevanceChanged) override {
    added.push_back({index, relevanceChanged});
  }
  void PurgeActivationConstraintOptimization(MessageLocation&, std::uint32_t index) override {
    purged.push_back(index);
  }
  std::vector<Call> added;
  std::vector<std::uint32_t> purged;
  int clears = 0;
};

class RecordingOfferManager : public OfferManagerPort {
 public:
  void AddOZKOffer(MessageLocation&, std::uint32_t index, bool) override { offers.push_back(index); }
  std::vector<std::uint32_t> offers;
};

class FixedRelevanceRecords : public RelevanceRecords {
 public:
  RelevanceRecordResult RelevantMessage(std::uint32_t index, MessageLocation&) override {
    asked.push_back(index);
    return result;
  }
  RelevanceRecordResult result;
  std::vector<std::uint32_t> asked;
};

// A related body's reader that reports what the test says.
class FixedFiller : public RelatedBodyFiller {
 public:
  FixedFiller(bool analysisTemplate, bool actionContent) : m_template(analysisTemplate), m_action(actionContent) {}
  LineReceiver& StartBody(unsigned long long) override { return LineReceiver::Ignore(); }
  bool AnalysisTemplate() const override { return m_template; }
  bool ActionContent() const override { return m_action; }

 private:
  bool m_template;
  bool m_action;
};

class FixedFillerFactory : public RelatedBodyFillerFactory {
 public:
  std::unique_ptr<RelatedBodyFiller> Make(ContentTypeReceiver const&) override {
    ++made;
    return std::make_unique<FixedFiller>(analysisTemplate, actionContent);
  }
  bool analysisTemplate = false;
  bool actionContent = false;
  int made = 0;
};

class CountingStop : public SiteStopRequest {
 public:
  bool StopRequested() const override { return ++asked > allowed; }
  mutable int asked = 0;
  int allowed = 1'000'000;
};

class AdviceListFolder : public ContentStoreFolder {
 protected:
  void SetUp() override {
    ContentStoreFolder::SetUp();
    m_list = std::make_unique<AdviceList>();
    AdviceList::SetActionManager(&m_actions);
    AdviceList::SetOfferManager(&m_offers);
    AdviceList::SetRelevanceRecords(&m_records);
    MergeContentReceiver::SetFillerFactory(nullptr);
    m_actionSite = Site::CreateSite(SiteType(std::string_view(">Master Action Site")),
                                    URL(UTF8Ref("http://relay.example/cgi-bin/actionsite")), "ActionSite", "");
    ASSERT_NE(m_actionSite, nullptr);
    m_contentSite = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/cgi-bin/content")), "Content", "");
    ASSERT_NE(m_contentSite, nullptr);
  }
  void TearDown() override {
    m_list.reset();
    AdviceList::SetActionManager(nullptr);
    AdviceList::SetOfferManager(nullptr);
    AdviceList::SetRelevanceRecords(nullptr);
    MergeContentReceiver::SetFillerFactory(nullptr);
    UIConnect::SetStopRequest(nullptr);
    Site::DestroyAll();
    ContentStoreFolder::TearDown();
  }

  // A message file of the site on disk; the site owns it.
  MessageFile* SiteFile(Site* site, std::string const& name, std::string const& bytes) {
    Write(name, bytes);
    auto* const file = new MessageFile(*site, At(name));
    return file;
  }
  // Reads the file into the list as gathering does, with a holder that has nothing to carry over.
  void Merge(MessageFile* file) {
    NotationHolder holder;
    MergeAdvisoryReceiver receiver(holder, *m_list, *file);
    ASSERT_TRUE(m_list->ReadAdviceFile(receiver));
  }
  // An entry made directly: complete, with the flags given.
  std::uint32_t Restore(MessageFile* file, std::uint32_t ordinal, std::uint32_t start, std::uint32_t end,
                        std::uint32_t parentOffset, MessageFlags flags, std::uint64_t id = 0, bool notAnAction = false) {
    m_list->RestoreAdvice(*file, ordinal, start, end, parentOffset, flags, InspectionFingerprint::Empty(), id,
                          notAnAction, false);
    return m_list->EntryCount() - 1;
  }

  std::unique_ptr<AdviceList> m_list;
  RecordingActionManager m_actions;
  RecordingOfferManager m_offers;
  FixedRelevanceRecords m_records;
  Site* m_actionSite = nullptr;
  Site* m_contentSite = nullptr;
};

}  // namespace zln_test
