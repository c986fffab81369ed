#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"

namespace {

constexpr char kRequireUser[] = "RequireUser";
constexpr char kRequireNoUser[] = "RequireNoUser";

std::string_view View(CopiedUString<UTF8> const& text) { return AsStringView(text.Ref()); }

CopiedUString<UTF8> Copy(std::string_view text) { return CopiedUString<UTF8>(UTF8Ref(text)); }

bool IsOneOf(std::uint32_t status, std::initializer_list<std::uint32_t> values) {
  for (std::uint32_t const value : values)
    if (status == value) return true;
  return false;
}

}  // namespace

TestConstraint::TestConstraint() = default;
TestConstraint::~TestConstraint() = default;
TestConstraint::TestConstraint(TestConstraint&&) noexcept = default;
TestConstraint& TestConstraint::operator=(TestConstraint&&) noexcept = default;

void TestConstraint::Reset() {
  actionId = 0;
  code = 0;
  remoteConsoles = 0;
  isSet = false;
  trackStatus = false;
  waitForDownloads = false;
  uiPresent = false;
  activateWhen = false;
  siteText = CopiedUString<UTF8>();
  clause = CopiedUString<UTF8>();
  originId = 0;
  groupActivation.reset();
}

void TestConstraint::SetConstraint(std::uint64_t id, std::uint32_t constraintCode, std::string_view site,
                                   std::string_view failed) {
  Reset();
  isSet = true;
  siteText = Copy(site);
  clause = Copy(failed);
  code = constraintCode;
  actionId = id;
}

void TestConstraint::SetActivateWhenConstraint(std::uint64_t id, std::uint32_t constraintCode, std::string_view site,
                                               std::string_view failed) {
  SetConstraint(id, constraintCode, site, failed);
  activateWhen = true;
}

void TestConstraint::SetActivateWhenConstraint(std::uint64_t id, std::uint32_t constraintCode, std::string_view site,
                                               std::string_view failed, std::string_view corvaneContext) {
  SetActivateWhenConstraint(id, constraintCode, site, failed);
  std::uint64_t origin = 0;
  if (ConstDataToUint64(ConstData(corvaneContext), origin)) originId = origin;
}

bool TestConstraint::ConstraintNotChanged(NotationReference const& notation, std::uint32_t adviceIndex,
                                          std::vector<RelevantDownloadItem> const& downloads,
                                          ConstraintRecheckPort& recheck) {
  bool unchanged = false;
  try {
    unchanged = Unchanged(notation, adviceIndex, downloads, recheck);
  } catch (...) {
    unchanged = false;
  }
  if (!unchanged) Reset();
  return unchanged;
}

bool TestConstraint::ClauseStillFails(std::uint32_t adviceIndex, ConstraintRecheckPort& recheck) const {
  if (!isSet) return false;
  return recheck.EvaluateClause(View(siteText), View(clause), originId, adviceIndex) ==
         ConstraintRecheckPort::Clause::NotTrue;
}

bool TestConstraint::Unchanged(NotationReference const& notation, std::uint32_t adviceIndex,
                               std::vector<RelevantDownloadItem> const& downloads, ConstraintRecheckPort& recheck) {
  if (activateWhen) return code != 0 && ClauseStillFails(adviceIndex, recheck);
  std::string_view const site = View(siteText);
  switch (code) {
    case 0:
      return false;
    case 1:
      if (groupActivation == nullptr) return ClauseStillFails(adviceIndex, recheck);
      for (std::uint32_t i = 0; i < groupActivation->Count(); ++i) {
        ConstraintRecheckPort::Clause const result =
            recheck.EvaluateClause(groupActivation->GetSiteContext(i), groupActivation->GetRelevanceExpression(i),
                                   groupActivation->GetCorvaneContext(i),
                                   adviceIndex + groupActivation->GetSubActionOffset(i));
        if (result != ConstraintRecheckPort::Clause::NotTrue) return false;
      }
      return true;
    case 4:
      if (site == kRequireUser)
        return uiPresent || (!recheck.ExistsLocalLogin() && (remoteConsoles == 0 || !recheck.ExistsRemoteLogin()));
      if (site == kRequireNoUser)
        return recheck.ExistsLocalLogin() || (remoteConsoles != 0 && recheck.ExistsRemoteLogin());
      return true;
    case 202:
      return !recheck.SiteKnown(site);
    case 203:
      return recheck.ActionLockActive(site);
    case 208:
      if (waitForDownloads && recheck.MirrorDownloadUrlSet() && notBefore == Instant(0))
        return !recheck.DownloadsAvailable(actionId, downloads);
      return recheck.ApparentServerDate() < notBefore;
    case 209: {
      if (!recheck.SiteKnown(site)) return false;
      if (trackStatus) {
        if (downloadStatus == 4 || downloadStatus == 6) recheck.RefreshPeerDownloadStatus(actionId);
        std::uint32_t const status = recheck.DownloadJobStatus(actionId, site, false);
        return status == 6 || status == downloadStatus;
      }
      if (IsOneOf(recheck.DownloadJobStatus(actionId, site, true), {1, 4, 6, 7, 8, 11})) return false;
      if (recheck.DownloadsAvailable(actionId, downloads)) return false;
      std::uint32_t pending = 0;
      if (recheck.PendingStatus(actionId, pending) && pending == 11) {
        downloadStatus = 11;
        return false;
      }
      return true;
    }
    case 211:
      return (notation->Action().StateFlags & ActionState::kRestartPending) != 0;
    case 212:
      return (notation->Action().StateFlags & ActionState::kLoginPending) != 0;
    case 235:
      return !recheck.IsActionSiteNamed(site);
    case 237:
      return true;
    case 241:
      return recheck.DownloadSizeLimitText() == site && !recheck.IsPreferredRelay();
    case 247:
      return !recheck.DownloadsAvailable(actionId, downloads);
    default:
      return ClauseStillFails(adviceIndex, recheck);
  }
}
