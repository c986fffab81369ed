#include <list>
#include <string_view>

#include "Inspectors/Mac/Users/UserInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Strings/ByteStrings.h"

char const* logged_on_user::TypeName() { return "logged on user"; }

logged_on_user::logged_on_user(SessionInfo const& session)
    : m_id(session.sessionID),
      m_userID(session.userID),
      m_userName(MakeString(ConstData(session.userName.Ref()))),
      m_onConsole(session.onConsole),
      m_loginDone(session.loginDone) {}

namespace {

// The login list as it stands now. A failed refresh keeps the list read before: a passing
// failure to read the sessions must not make everybody look logged out.
std::list<SessionInfo> RefreshedLogins() {
  if (!SessionInfo::Initialize()) return {};
  SessionInfo::RefreshList();
  return SessionInfo::GetList();
}

class LoggedOnUsers {
 public:
  logged_on_user First() {
    m_logins = RefreshedLogins();
    m_position = m_logins.begin();
    return Next();
  }
  logged_on_user Next() {
    if (m_position == m_logins.end()) throw NoSuchObject();
    return logged_on_user(*m_position++);
  }

 private:
  std::list<SessionInfo> m_logins;
  std::list<SessionInfo>::const_iterator m_position;
};

inspector_string TextOf(std::string const& text) { return inspector_string(UTF8Ref(text)); }

boolean Active(logged_on_user const&) { return boolean(true); }
boolean Remote(logged_on_user const& login) { return boolean(!login.OnConsole()); }
inspector_string TTYName(logged_on_user const& login) {
  return TextOf(login.OnConsole() ? "Console" : "Remote");
}
user MakeThisAUser(logged_on_user const& login) { return user(std::string_view(login.UserName())); }
integer LoggedOnUserSessionID(logged_on_user const& login) {
  if (login.SessionID() <= 0) throw NoSuchObject();
  return integer(login.SessionID());
}
inspector_string LoggedOnUserName(logged_on_user const& login) { return TextOf(login.UserName()); }

logged_on_user CurrentUser() {
  for (SessionInfo const& session : RefreshedLogins())
    if (session.onConsole) return logged_on_user(session);
  throw NoSuchObject();
}

logged_on_user LocalUserLoggedOnUser(user const& local) {
  for (SessionInfo const& session : RefreshedLogins())
    if (ConstData(session.userName.Ref()).AsStringView() == local.Name()) return logged_on_user(session);
  throw NoSuchObject();
}

Type<logged_on_user, NotFingerprintable> const loggedOnUserType;
IteratedPropertyOfWorld<LoggedOnUsers, logged_on_user> const loggedOnUsers(
    "logged on user", "logged on users", &LoggedOnUsers::First, &LoggedOnUsers::Next, nullptr);
Property<logged_on_user, boolean> const active("active", "actives", Active, nullptr);
Property<logged_on_user, boolean> const remote("remote", "remotes", Remote, nullptr);
Property<logged_on_user, inspector_string> const tty("tty", "ttys", TTYName, nullptr);
Property<logged_on_user, user> const loginUser("user", "users", MakeThisAUser, nullptr);
Property<logged_on_user, integer> const sessionId("session id", "session ids", LoggedOnUserSessionID, nullptr);
Property<logged_on_user, inspector_string> const loginName("name", "names", LoggedOnUserName, nullptr);
GlobalProperty<logged_on_user> const currentUser("current user", "current users", CurrentUser, nullptr);
Property<user, logged_on_user> const userLogin("logged on user", "logged on users", LocalUserLoggedOnUser, nullptr);

}  // namespace
