#include "Inspectors/Portable/Client/Settings/ActionLockInspectors.h"

#include <ctime>
#include <string>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/Parsing/TimeText.h"
#include "Files/ReservedNames.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Client/Settings/AgentObjects.h"
#include "Inspectors/Portable/Client/Settings/SettingInspectors.h"
#include "Inspectors/Portable/Contexts/InspectorActionContext.h"
#include "Inspectors/Portable/Contexts/InspectorRegistrationContext.h"
#include "Inspectors/Portable/Contexts/InspectorSiteContext.h"
#include "Inspectors/Portable/Contexts/InspectorStorageContext.h"
#include "Inspectors/Portable/Contexts/InspectorSystemContext.h"
#include "Inspectors/Portable/Contexts/PendingRestartInspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileInspectors.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Inspectors/Portable/FileSystem/FolderInspectors.h"
#include "Inspectors/Portable/Text/EncodingInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"

char const* action_lock_state::TypeName() { return "action lock state"; }

namespace {

inspector_string Text(std::string_view text) { return inspector_string(UTF8Ref(text)); }

bool IsText(std::string_view value, std::string_view text) {
  return Ascii::EqualIgnoringCase(ConstData(value), ConstData(text));
}

// The lock setting; a removed one counts as none.
setting LockSetting() {
  setting found = setting_of_section("Client", cActionLockSettingName);
  if (found.Deleted()) throw NoSuchObject();
  return found;
}

// Where the lock's expiry stands against now: the server's clock as registration last learnt
// it, in microseconds, or else the machine's clock, in whole seconds.
bool ReferenceReached(std::int64_t expiry) {
  InspectorRegistrationData registration;
  CurrentInspectorContext<InspectorRegistrationContext>().GetRegistrationData(&registration);
  if (registration.apparentServerTime != Instant(0))
    return registration.apparentServerTime.Microseconds() >= expiry;
  // The same clock the lock's own time was read from: the C library's time() is a coarse clock
  // that can lag a fine reading across a second's boundary.
  return Instant::Now().Microseconds() / 1'000'000 >= expiry / 1'000'000;
}

action_lock_state ActionLockState_of_world() {
  InspectorSystemData data;
  if (!CurrentInspectorContext<InspectorSystemContext>().GetSystemData(&data)) throw NoSuchObject();
  return action_lock_state(static_cast<std::int32_t>(data.actionLockController));
}

boolean LockedOf(action_lock_state const& state) { return boolean(Locked_of(state)); }

moment Expire_of(action_lock_state const& state) {
  if (state.NobodyControls()) throw NoSuchObject();
  std::int64_t const expiry = GetActionLockExpireDate();
  if (expiry == kActionLockIndefinite || expiry == kActionLockUnlocked) throw NoSuchObject();
  return moment(expiry);
}

moment Effective_of(action_lock_state const& state) {
  if (state.NobodyControls()) throw NoSuchObject();
  setting const lock = LockSetting();
  if (lock.Date() == Instant::Never()) throw NoSuchObject();
  return AsMoment(lock.Date());
}

inspector_string Controller_of(action_lock_state const& state) {
  switch (state.Controller()) {
    case 0:
      return Text(cActionLockClientString);
    case 1:
      return Text(cActionLockConsoleString);
    default:
      return Text(cActionLockNobodyString);
  }
}

inspector_string LockString_of(action_lock_state const& state) { return Text(Locked_of(state) ? "Yes" : ""); }

inspector_string AsString(action_lock_state const& state) {
  if (state.NobodyControls()) throw NoSuchObject();
  std::int64_t const expiry = GetActionLockExpireDate();
  if (expiry == kActionLockIndefinite || expiry == kActionLockUnlocked) return Text("");
  if (ReferenceReached(expiry)) return Text("");
  return asString(moment(expiry));
}

// ---- pending restarts.

PendingRestartInspectorContext const& PendingRestarts() {
  return CurrentInspectorContext<PendingRestartInspectorContext>();
}

boolean PendingRestart() { return boolean(PendingRestarts().IsAnyRestartPending()); }

boolean NamedPendingRestart(inspector_string const& name) {
  return boolean(PendingRestarts().IsRestartPending(name.Bytes().AsStringView()));
}

class pending_restart_name_iterator {
 public:
  inspector_string First() {
    m_index = 0;
    return Next();
  }
  // The context answers NoSuchObject past the last name, which ends the list.
  inspector_string Next() {
    std::string const name = PendingRestarts().GetPendingRestartName(m_index);
    ++m_index;
    return Text(name);
  }

 private:
  std::uint32_t m_index = 0;
};

// ---- the download folder of the current action.

::FileLocation ChildLocation(::FileLocation const& parent, UStringRef<UTF8> const& name) {
  return ::FileLocation(parent, name);
}

folder CurrentActionDownloadFolder_of_world() {
  InspectorActionData action;
  if (!CurrentInspectorContext<InspectorActionContext>().GetCurrentActionData(action)) throw NoSuchObject();
  SiteMap const* const site = CurrentInspectorContext<InspectorSiteContext>().GetSiteMapCurrent();
  if (!site) throw NoSuchObject();
  ::FileLocation const clientFolder =
      CurrentInspectorContext<InspectorStorageContext>().GetSiteAdviceLocation(ChildLocation,
                                                                               UTF8Ref(site->name));
  if (action.active) return folder_of(cRESERVED_DIRECTORY_DOWNLOAD, folder(clientFolder, false));
  // A finished or waiting action's files wait in its own folder beside every site's.
  ::FileLocation const named =
      ::FileLocation(clientFolder.Sibling(cRESERVED_DIRECTORY_GLOBAL), cRESERVED_DIRECTORY_DOWNLOAD)
          .Relative(UTF8Ref(site->name))
          .Relative(UTF8Ref(std::to_string(action.id)))
          .Relative(UTF8Ref("named"));
  // Constructing the folder fails, rather than giving no value, when the folder is missing.
  return folder(named, false);
}

folder CurrentActionDownloadFolder_of_encoding(encoding const& textEncoding) {
  folder found = CurrentActionDownloadFolder_of_world();
  found.SetContentEncoding(IANANamedTextEncoding(textEncoding.Name()));
  return found;
}

inspector_string downloadPath(inspector_string const& path) {
  if (path.Bytes().empty()) throw NoSuchObject();
  folder const downloads = CurrentActionDownloadFolder_of_world();
  return inspector_string(
      static_cast<::FileLocation const&>(downloads.Location()).Relative(path.Ref()).Path());
}

file downloadFile(inspector_string const& name) {
  return file_of(name.Ref(), CurrentActionDownloadFolder_of_world());
}

file downloadFileOfEncoding(inspector_string const& name, Of, encoding const& textEncoding) {
  file found = downloadFile(name);
  found.SetContentEncoding(IANANamedTextEncoding(textEncoding.Name()));
  return found;
}

Type<action_lock_state, NotFingerprintable> const actionLockStateType;
GlobalProperty<action_lock_state> const actionLockState("action lock state", "action lock states",
                                                        ActionLockState_of_world, nullptr);
Property<action_lock_state, boolean> const locked("locked", "lockeds", LockedOf, nullptr);
Property<action_lock_state, moment> const expirationDate("expiration date", "expiration dates", Expire_of,
                                                         nullptr);
Property<action_lock_state, moment> const effectiveDate("effective date", "effective dates", Effective_of,
                                                        nullptr);
Property<action_lock_state, inspector_string> const controller("controller", "controllers", Controller_of,
                                                               nullptr);
Property<action_lock_state, inspector_string> const lockString("lock string", "lock strings", LockString_of,
                                                               nullptr);
Cast<action_lock_state, inspector_string> const actionLockAsString("string", AsString, nullptr);

GlobalProperty<boolean> const pendingRestart("pending restart", "pending restarts", PendingRestart, nullptr);
NamedGlobalProperty<boolean> const namedPendingRestart("pending restart", "pending restarts",
                                                       NamedPendingRestart, nullptr);
IteratedPropertyOfWorld<pending_restart_name_iterator, inspector_string> const pendingRestartNames(
    "pending restart name", "pending restart names", &pending_restart_name_iterator::First,
    &pending_restart_name_iterator::Next, DependsOnlyOnParameters);

GlobalProperty<folder> const downloadFolder("download folder", "download folders",
                                            CurrentActionDownloadFolder_of_world, nullptr);
Property<encoding, folder> const downloadFolderOfEncoding("download folder", "download folders",
                                                          CurrentActionDownloadFolder_of_encoding, nullptr);
NamedGlobalProperty<inspector_string> const downloadPathOfWorld("download path", "download paths",
                                                                downloadPath, nullptr);
NamedGlobalProperty<file> const downloadFileOfWorld("download file", "download files", downloadFile, nullptr);
PropertyByIndexOfObject<file, inspector_string, encoding> const downloadFileWithEncoding(
    "download file", "download files", downloadFileOfEncoding, nullptr);

}  // namespace

std::int64_t GetActionLockExpireDate() {
  std::string const text = LockSetting().Value();
  if (IsText(text, cActionLockIndefiniteValue)) return kActionLockIndefinite;
  if (IsText(text, cActionLockUnlockedValue)) return kActionLockUnlocked;
  return Instant(TextToTime(UTF8Ref(text))).Microseconds();
}

bool Locked_of(action_lock_state const&) {
  std::int64_t expiry;
  try {
    expiry = GetActionLockExpireDate();
  } catch (...) {
    // An unreadable lock does not hold actions back.
    return false;
  }
  if (expiry == kActionLockIndefinite) return true;
  if (expiry == kActionLockUnlocked) return false;
  return !ReferenceReached(expiry);
}
