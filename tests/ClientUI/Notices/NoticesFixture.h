#pragma once
// A started UI session with the application's notices over the toolkit's message window and
// tray icon, a host double that plays the application object, and a full-screen flag the test
// switches. Texts go through the English texts unchanged unless a test gives a translator.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ClientUI/Notices/ApplicationNotices.h"
#include "ClientUI/Notices/GtkMessageWindow.h"
#include "ClientUI/Notices/MessageController.h"
#include "ClientUI/Notices/StatusIcon.h"
#include "tests/ClientUI/Notices/NoticeDoubles.h"
#include "tests/ClientUI/SessionFixture.h"

namespace zln_test {

// Runs the toolkit's main loop until the condition holds or the time is up; whether it held.
inline bool SpinUntil(std::function<bool()> const& condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto const until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2'000);
  }
  return true;
}

inline MessageRequest Message(std::uint64_t id, std::string const& title, std::string const& text,
                              bool completion = false, NullOr<TimeInterval> timeout = NullOr<TimeInterval>()) {
  MessageRequest request;
  request.id = id;
  request.title = UIText(UTF8Ref(title));
  request.message = UIText(UTF8Ref(text));
  request.isCompletionMessage = completion;
  request.timeout = timeout;
  return request;
}

class NoticesTest : public ClientUISessionTest {
 protected:
  ~NoticesTest() override {
    host.notices = nullptr;
    host.suppressed = nullptr;
    notices.reset();
  }

  // A session started with the settings the function sets (the balloon mode as if a later message
  // of the agent had set it), and the notices over it.
  void Start(std::function<void(InitialUISettings&)> const& settings = {}, UITranslator translate = {}) {
    ClientUISessionServices services;
    services.clock = clock.Clock();
    services.translate = translate ? std::move(translate)
                                   : [](std::string_view english) { return UIText(UTF8Ref(english)); };
    session = std::make_unique<ClientUISession>(NullOr<UIText>(), NullOr<UIText>(), writer, std::move(services));
    InitializationInfo info = Info("");
    if (settings) settings(info.settings);
    ApplyInitialization(info);
    // The start-up data's balloon mode is dropped at start-up; the agent's later message sets it.
    session->SetBalloonMode(info.settings.balloonMode);
    notices = std::make_unique<ApplicationNotices>(*session, host, window, tray,
                                                   FullScreenSource{{}, [this] { return fullScreen; }});
    host.notices = notices.get();
    host.suppressed = &notices->Suppressed();
  }

  bool fullScreen = false;
  NoticeHostDouble host;
  GtkMessageWindow window;
  StatusIconTray tray{host, "/nonexistent/ZelnorIcons.png"};
  std::unique_ptr<ApplicationNotices> notices;
};

}  // namespace zln_test
