#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Gather/Gather.h"
#include "Client/Sites/GatherManager/ActionFirstSiteLoop.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Ascii/Ascii.h"
#include "Files/FileLocation.h"
#include "Files/FileName.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

using MacintoshPlatform::OptionsManager;
using Code = TransportStatus::TransportStatusCode;

namespace {

constexpr std::size_t kEpochLineLimit = 64;

template <typename T>
T& Required(T* service, char const* name) {
  if (service == nullptr) throw NoGatherManagerServices(name);
  return *service;
}

// The first line of the file, at most 64 bytes; none when the file cannot be read.
std::optional<std::string> FirstLine(FileLocation const& file) {
  std::string const path(AsStringView(file.Path()));
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char buffer[kEpochLineLimit];
  std::size_t length = 0;
  while (length < sizeof buffer) {
    ssize_t const got = ::read(fd, buffer + length, sizeof buffer - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  std::string line(buffer, length);
  std::size_t const end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  return line;
}

bool Exists(FileLocation const& file) {
  return ::access(std::string(AsStringView(file.Path())).c_str(), F_OK) == 0;
}

}  // namespace

bool ResetActionSiteIfNeedBe(Site const& site) {
  std::optional<std::string> const line =
      FirstLine(site.GatherFolder().Child(FileName(UTF8Ref(cEpochFilename))));
  if (!line) return false;
  MacintoshPlatform::SubsectionStore& store = MacintoshPlatform::ZLNGlobalOptionStore();
  bool found = false;
  CopiedUString<UTF8> const stored = store.GetString(UTF8Ref(cEpochValue), found);
  bool const changed = found && !Ascii::EqualIgnoringCase(ConstData(AsStringView(stored.Ref())), ConstData(*line));
  if (!found || changed) store.SetString(UTF8Ref(cEpochValue), UTF8Ref(*line));
  return changed;
}

TransportStatus CheckForActionConflict(STDFileList const& list, Site& site, bool& newActionSiteVersion) {
  newActionSiteVersion = false;
  if (!site.Type().IsAction()) return TransportStatus::Success();
  GatherManagerServices const& services = GatherManager::Services();
  GatherActionManager& actions = Required(services.actions, "The action manager is not installed.");

  if (IsActionSiteProper(site)) {
    GatherUIAndProperties& properties = Required(services.ui, "The child-UI and property services are not installed.");
    if (ResetActionSiteIfNeedBe(site)) {
      GatherControlManager& control = Required(services.control, "The control manager is not installed.");
      Log::MakeEntry(UTF8Ref("Action site epoch changed, starting client reset"));
      control.SetSoftClientResetPending();
      control.ForceRelaySelect(kRelaySelectReasonEpochChanged);
      OptionsManager::SetComputerId(0);
      OptionsManager::SetRegistrationCount(0);
      properties.PurgeRevisedQuestionResults();
      return TransportStatus(Code::ClientResetting);
    }
    properties.PurgeRevisedQuestionResults();
  }

  if (!SameVersions(list.version, WithoutTrailingZeroes(list.sourceVersions), site.Version(),
                    WithoutTrailingZeroes(site.GetManyVersion()))) {
    ManyVersionText const many = ManyVersionToText(list.sourceVersions);
    EMsg::NewActionSiteVersion(list.version, std::string_view(many.c_str(), many.size()));
    if (OptionsManager::GetForceNotActiositeEvaluation())
      EMsg::DebugMessage(
          "New Actionsite version received but _ZLNClient_Comm_ForceNotActionsiteEvaluation is true, so keep "
          "evaluating custom and external sites");
    else
      newActionSiteVersion = true;
  }

  ActiveActionInfo action;
  if (actions.GetActionOfInterest(action) && action.site == &site) {
    FileName const name = action.messageFile.Name();
    if (list.LookupByName(name) == nullptr) {
      // The action's message leaves the site: the action stops before the site changes.
      actions.StopActiveAction();
    } else {
      FileLocation const staged = site.GatherFolder().Child(name);
      if (Gather::STDFileListFindFileLocationOnStage(list, site, staged) != nullptr) {
        if (Exists(staged)) {
          bool holdsAction = false;
          try {
            holdsAction = actions.ActionExists(staged, action.id);
          } catch (...) {
            return TransportStatus(Code::ActionParsingError);
          }
          if (holdsAction) {
            actions.GatherAfterAction();
            return TransportStatus(Code::ActiveActionPreventsGather);
          }
          actions.StopActiveAction();
        } else {
          if (actions.IsActionOriginSite(site)) {
            actions.GatherAfterAction();
            return TransportStatus(Code::ActiveActionPreventsGather);
          }
          actions.SetScanForHighPriorityActions();
          return TransportStatus::Success();
        }
      }
    }
  }
  actions.SetScanForHighPriorityActions();
  return TransportStatus::Success();
}
