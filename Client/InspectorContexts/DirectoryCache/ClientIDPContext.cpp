/*
 * Hands inspectors the computer's identity-provider data and two overrides taken from client
 * settings. Each override is read through m_setting, which is the agent's settings store by
 * default or a function given at construction, and its return value tells the caller whether an
 * override applies.
 */
#include "Client/InspectorContexts/DirectoryCache/ClientIDPContext.h"

#include <utility>

#include "Client/Sites/Metadata/ComputerMetadata.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"

namespace {

// The found flag, not the text, decides, so an empty value that was found stays distinct from
// none.
std::optional<std::string> StoredClientSetting(std::string_view name) {
  bool found = false;
  CopiedUString<UTF8> const value =
      MacintoshPlatform::ZLNClientSettingStore().GetString(UTF8Ref(name), found);
  if (!found) return std::nullopt;
  return std::string(AsStringView(value.Ref()));
}

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// " Ops ;; Help Desk;" gives "Ops" and "Help Desk": inner spaces stay, and the empty pieces
// between and after the semicolons go.
std::vector<std::string> SplitMemberOf(std::string_view text) {
  std::vector<std::string> names;
  while (true) {
    std::size_t const end = text.find(';');
    std::string_view piece = text.substr(0, end);
    while (!piece.empty() && IsAsciiSpace(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && IsAsciiSpace(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) names.emplace_back(piece);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return names;
}

ClientIDPContext::ClientIDPContext() : m_setting(&StoredClientSetting) {}

ClientIDPContext::ClientIDPContext(ClientSetting setting) : m_setting(std::move(setting)) {}

void ClientIDPContext::GetIDPComputerData(ZelnorADComputer* computer) const {
  if (computer != nullptr) *computer = ComputerMetadata::The();
}

// An empty value still counts as an override; name is untouched when the setting is absent.
bool ClientIDPContext::GetManagedByUserPrincipalNameOverride(std::string& name) const {
  std::optional<std::string> value = m_setting("_ZLNClient_ManagedBy_UserPrincipalName");
  if (!value) return false;
  name = std::move(*value);
  return true;
}

// A list with no group in it, such as " ; ", leaves names empty and returns false, so it does not
// count as an override.
bool ClientIDPContext::GetManagedByMemberOfOverride(std::vector<std::string>& names) const {
  std::optional<std::string> const value = m_setting("_ZLNClient_ManagedBy_MemberOf");
  if (!value) return false;
  names = SplitMemberOf(*value);
  return !names.empty();
}
