#pragma once
// ActionData: everything the agent knows about one action while it evaluates or takes it. The
// header reader (ActionFieldReceiver) fills the message's fields, action-state evaluation the
// group's values, the download code the downloads; the record lives on the stack of the function
// that takes or evaluates the action and is neither copied nor assigned.
//
// The constraint state is 256 plus constraintCode while `constrained` is set: while the header
// is read the code counts the activate-when fields evaluated (at most kMaxActivateWhenCount),
// once a constraint stops the action it is that constraint's code (above 200).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Core/StringFamily/UString.h"
#include "Formats/MIME/Parts/ContentTypeReceiver.h"
#include "Formats/MIME/StructuredFields.h"

class Site;

// A raw header value of fixed capacity: emptied when its field starts, bytes beyond the
// capacity dropped.
template <std::size_t N>
using ActionRawField = zln_detail::BoundedText<N>;

class ActionData {
 public:
  // Activate-when fields beyond this many are not counted further.
  static constexpr std::uint8_t kMaxActivateWhenCount = 200;

  ActionData();
  ~ActionData();
  ActionData(ActionData const&) = delete;
  ActionData& operator=(ActionData const&) = delete;

  // 256 plus the code while constrained, else 0.
  std::uint16_t ConstraintState() const { return constrained ? std::uint16_t(256 + constraintCode) : 0; }
  void SetConstraintState(std::uint8_t code) {
    constrained = true;
    constraintCode = code;
  }

  std::pair<std::uint64_t, std::uint64_t> bodyRange{0, 0};
  MIMEType::Type contentType = MIMEType::unrecognisedMajor;
  std::uint8_t constraintCode = 0;
  bool constrained = false;
  bool uiSettingsRead = false;
  bool uiRequireUser = false;
  bool uiFlag2 = false;
  bool uiFlag3 = false;
  std::string uiMessageText;
  CopiedUString<UTF8> siteContext;
  CopiedUString<UTF8> corvaneContext;
  ActionRawField<32> actionUI1;
  ActionRawField<40> distributionPeriod;
  std::uint32_t uiAllowPostponeSeconds = 0;
  std::uint32_t uiAutorunSeconds = 0;
  CopiedUString<UTF8> uiProgressTitle;
  CopiedUString<UTF8> uiProgressText;
  ActionRawField<40> postActionShutdown;
  std::uint32_t postActionShutdownAllowCancel = 0;
  std::uint32_t postActionShutdownPostponeSeconds = 0;
  CopiedUString<UTF8> postActionMessageTitle;
  CopiedUString<UTF8> postActionMessageText;
  CopiedUString<UTF8> uiName;
  CopiedUString<UTF8> distributor;
  CopiedUString<UTF8> issuerName;
  CopiedUString<UTF8> uiEndUserGroup;
  ActionRawField<256> uiDeadlineToRun;
  bool offerAnnounce = false;
  CopiedUString<UTF8> offerCategory;
  CopiedUString<UTF8> offerHtml;
  CopiedUString<UTF8> uiShortDescription;
  CopiedUString<UTF8> uiConfirmationMessage;
  std::uint32_t uiRequestSave = 0;
  std::uint32_t uiRemoteConsoles = 0;
  bool userRequirementNone = false;
  bool userRequirementRequireUser = false;
  bool trivial = false;
  CopiedUString<UTF8> lockingExempt;
  std::unique_ptr<ActionParameterTable> parameters;
  DownloadList downloads;
  DownloadConfiguration downloadConfiguration;
  CopiedUString<UTF8> uiMessageTitle;
  std::uint64_t originCorvaneId = 0;
  Site* site = nullptr;
  std::string script;
  std::uint64_t downloadSize = 0;
  std::vector<std::string> actionTags;
};
