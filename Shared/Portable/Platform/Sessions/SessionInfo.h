#pragma once
// The logged-on sessions, from which the UI channel starts one UI process per session and counts
// console and other logins, and which inspectors read.
//
// On this platform the sessions come from logind's session files ("/run/systemd/sessions/*",
// under the system root); where logind keeps none, from the utmpx login records. A session is
// on the console when it sits on "seat0", is the seat's active session and is not remote.
//
// The stored list and the set-up state are shared by the UI channel's thread and the main
// thread, so every operation of SessionInfo holds one process-wide lock.

#include <cstdint>
#include <list>
#include <string>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/OwnedUString.h"

namespace MacintoshPlatform {

// The sessions cannot be read (the session folder or the login records are unreadable).
class MacUnableToGetSessionList : public DebuggableException {};

struct SessionInfo {
  std::int64_t sessionID = 0;
  std::int32_t userID = -2;
  CopiedUString<UTF8> userName;
  bool onConsole = false;
  bool loginDone = false;
  // logind's CLASS ("user", "greeter", ...), TYPE ("x11", "wayland", "tty", ...) and DISPLAY
  // (an X display such as ":0"); empty where the session's record has none (login records).
  std::string sessionClass;
  std::string sessionType;
  std::string display;
};

// Finds where the sessions are kept; true once that is known. Safe to call again.
bool InitSessionInfo();
void ShutdownSessionInfo();
// The sessions whose login is done, in ascending session id. Throws MacUnableToGetSessionList.
std::list<SessionInfo> GetLoggedOnSessions();

// One logind session file: "KEY=VALUE" lines, of which UID, USER, SEAT, ACTIVE, STATE, REMOTE,
// CLASS, TYPE and DISPLAY count. The id is the file's name; a name that is not a decimal number gives 0, as a missing id
// does. A missing or malformed UID gives -2; a user name that is not UTF-8 is left empty; the
// login is done while the state is "online" or "active".
SessionInfo ReadLogindSessionFile(ConstData name, ConstData content);

}  // namespace MacintoshPlatform

class SessionInfo {
 public:
  std::int64_t sessionID = 0;
  std::int32_t userID = -2;
  CopiedUString<UTF8> userName;
  bool onConsole = false;
  bool loginDone = false;
  std::string sessionClass;
  std::string sessionType;
  std::string display;

  SessionInfo() = default;
  explicit SessionInfo(MacintoshPlatform::SessionInfo const& platform);

  // A user's session on a graphical display, the only kind a UI process can be shown in: logind
  // CLASS "user" and TYPE "x11" or "wayland". Other sessions still count as logins.
  bool IsGraphicalUserSession() const;

  // Sets the platform up once; a failed set-up is tried again on the next call.
  static bool Initialize();
  static void Shutdown();
  // Reads the sessions and replaces the stored list when an entry's id, user id or console flag
  // differs (or their number does); true when it replaced it. Failures keep the stored list.
  static bool RefreshList();
  // A copy of the stored list, taken under the lock.
  static std::list<SessionInfo> GetList();
  // The stored sessions on the console, and the others.
  static void GetLoginCounts(std::uint32_t& console, std::uint32_t& others);
};
