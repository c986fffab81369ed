/*
 * Turns the session's message store into what the user sees. Each change of the store runs
 * UpdateMessages, which picks the ids to show; the overload taking ids then clears the display,
 * shows the one message, or folds several into one title and body, and hands the result to the
 * host as a popup or a message box. The text is built afresh from the store on each pass.
 */
#include "ClientUI/Notices/MessageController.h"

#include <string>

#include "ClientUI/ClientUISession.h"
#include "ClientUI/LocalizedText.h"
#include "ClientUI/Notices/NoticeHost.h"

namespace {

constexpr char kCountTitle[] = "{x} messages from Zelnor";
constexpr char kFirstBody[] = "{message}";
constexpr char kFurtherBody[] = "{earlierMessages}{_lf}{_lf}{message}";
constexpr char kCompletionBody[] = "Action \"{actionTitle}\" has completed.";

bool PopupModeOf(ClientUISession const& session) {
  std::uint32_t const balloon = session.GetBalloonMode();
  return session.GetTrayMode() == NoTray || balloon == NoBalloon || balloon == AlwaysBalloon;
}

bool ChildShowsMessages(ClientUISession const& session) {
  return !session.SelfServiceApp().IsNull() && session.SelfServiceMode() == 1;
}

}  // namespace

// The popup mode is worked out from the session here, and UpdateMessages goes by that stored
// answer instead of asking again.
MessageController::MessageController(ClientUISession& session, NoticeHost& host)
    : m_session(session), m_host(host), m_popupMode(PopupModeOf(session)) {
  if (!ChildShowsMessages(session))
    m_connection = session.Messages().Changed.connect([this] { UpdateMessages(); });
}

void MessageController::UpdateMessages() {
  MessageStore const& store = m_session.Messages();
  if (!m_popupMode) {
    UpdateMessages(store.GetRunningMessageIDSet(), false);
    UpdateMessages(store.GetNotificationIDSet(), true);
    return;
  }
  // An id found in both sets counts once: running {3, 5} and notifications {5, 8} give {3, 5, 8},
  // and so a title with 3 messages, not 4.
  std::set<std::uint64_t> ids = store.GetRunningMessageIDSet();
  std::set<std::uint64_t> const notifications = store.GetNotificationIDSet();
  ids.insert(notifications.begin(), notifications.end());
  UpdateMessages(ids, true);
}

void MessageController::UpdateMessages(std::set<std::uint64_t> const& ids, bool asPopup) {
  if (ids.empty()) {
    if (asPopup)
      m_host.ClearPopup();
    else
      m_host.ClearMessageBox();
    return;
  }
  MessageStore const& store = m_session.Messages();
  if (ids.size() == 1) {
    MessageRequest const& message = store.GetTheMessage(*ids.begin());
    if (!message.isCompletionMessage)
      Show(message.title, message.message, m_session.PersistRunningMessage(), m_session.TopmostRunningMessage(),
           asPopup);
    else
      Show(UIText(UTF8Ref(kCompletionTitle)), GetMessageBody(message), false, false, asPopup);
    return;
  }

  std::string const count = std::to_string(ids.size());
  UIText const title(FormatTranslated(kCountTitle, m_session.Translate(kCountTitle).Ref(), {UTF8Ref(count)}));
  bool persistent = m_session.PersistRunningMessage();
  bool topmost = m_session.TopmostRunningMessage();
  UIText body;
  bool first = true;
  // The set runs in ascending id order, and each further step wraps the text so far: bodies A, B
  // and C become A, then A with B, then that with C. One completion message is enough to make the
  // whole notice neither persistent nor topmost, whatever the session says for running messages.
  for (std::uint64_t const id : ids) {
    MessageRequest const& message = store.GetTheMessage(id);
    if (message.isCompletionMessage) {
      persistent = false;
      topmost = false;
    }
    UIText const next = GetMessageBody(message);
    if (first)
      body = UIText(FormatTranslated(kFirstBody, m_session.Translate(kFirstBody).Ref(), {next.Ref()}));
    else
      body = UIText(FormatTranslated(kFurtherBody, m_session.Translate(kFurtherBody).Ref(), {body.Ref(), next.Ref()}));
    first = false;
  }
  Show(title, body, persistent, topmost, asPopup);
}

UIText MessageController::GetMessageBody(MessageRequest const& message) const {
  if (!message.isCompletionMessage) return message.message;
  // A completion message's own text is not used; its title goes into the completion sentence.
  return UIText(FormatTranslated(kCompletionBody, m_session.Translate(kCompletionBody).Ref(), {message.title.Ref()}));
}

void MessageController::ExpireNotifications(MessageStore& store) { store.RemoveExpiredNotifications(); }

void MessageController::Show(UIText const& title, UIText const& text, bool persistent, bool topmost, bool asPopup) {
  if (asPopup)
    m_host.DisplayPopup(title, text, persistent, topmost);
  else
    m_host.DisplayMessageBox(title, text, persistent, topmost);
}
