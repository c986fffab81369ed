#pragma once
// What both merging readers of re-read content share: each part's identifying headers, its
// advice entry made where its body starts and completed where it ends, taking over the
// previous state of the same id from a notation holder. Header values are outside input: each
// keeps at most its first 32 bytes.

#include <cstdint>
#include <memory>

#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/FileVersion.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"

class RelatedBodyFiller;
class RelatedBodyFillerFactory;
class NotationHolder;

// A merging reader met a part before it was given a notation holder.
class NoNotationHolder : public DebuggableException {};

class MergeContentReceiver : public AdviceListReceiver {
 public:
  static constexpr std::size_t kTextCapacity = 32;

  ~MergeContentReceiver() override;

  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

  // Start-up installs the reader of related bodies; until then a related body is not looked
  // into and counts as neither an analysis template nor action content. Null uninstalls.
  static void SetFillerFactory(RelatedBodyFillerFactory* factory);
  // Parts whose minimum client version is at least this hold version-7 action content.
  static WinVersion const& ActionContentVersion70();
  // Decimal digits with spaces skipped; any other byte, no digit or a value beyond 64 bits is 0.
  static std::uint64_t ParseId(std::string_view text);

 protected:
  MergeContentReceiver(AdviceList& list, MessageFile& file, NotationHolder* holder);
  explicit MergeContentReceiver(AdviceList& list);

  NotationHolder* m_holder = nullptr;

 private:
  using Text = zln_detail::BoundedText<kTextCapacity>;

  Text m_idText;
  Text m_componentTypeText;
  Text m_urgentText;
  Text m_minimumVersionText;
  Text m_includeText;
  std::unique_ptr<RelatedBodyFiller> m_filler;
  bool m_analysisRelated = false;
  bool m_analysisTemplate = false;
  bool m_actionContent = false;
  bool m_analysisContent = false;
  unsigned int m_offerValue = 0;
  unsigned int m_suppressValue = 0;
  IntegerMaker m_offerMaker;
  IntegerMaker m_suppressMaker;
};
