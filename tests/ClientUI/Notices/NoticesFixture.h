#pragma once
// A started UI session with the application's windows and the notices installed into them over
// the toolkit's message window and tray icon, a host double that records the icon's clicks, and a
// full-screen flag the test switches. Texts go through the English texts unchanged unless a test gives a translator.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ClientUI/Notices/ApplicationNotices.h"
#include "tests/ClientUI/Notices/GtkMessageWindow.h"
#include "ClientUI/Notices/MessageController.h"
#include "ClientUI/Notices/StatusIcon.h"
#include "ClientUI/Windows/ClientUIWindows.h"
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
  ~NoticesTest() override { Stop(); }

  void Stop() {
    if (windows) windows->SetHeldBackNotices(nullptr);
    made = nullptr;
    notices.reset();
    windows.reset();
  }

  // A session started with the settings the function sets (the balloon mode as if a later message
  // of the agent had set it), and the notices over it.
  void Start(std::function<void(InitialUISettings&)> const& settings = {}, UITranslator translate = {}) {
    ClientUISessionServices services;
    services.clock = clock.Clock();
    services.translate = translate ? std::move(translate)
                                   : [](std::string_view english) { return UIText(UTF8Ref(english)); };
    Stop();
    session = std::make_unique<ClientUISession>(NullOr<UIText>(), NullOr<UIText>(), writer, std::move(services));
    InitializationInfo info = Info("");
    if (settings) settings(info.settings);
    ApplyInitialization(info);
    // The start-up data's balloon mode is dropped at start-up; the agent's later message sets it.
    session->SetBalloonMode(info.settings.balloonMode);
    Stop();
    windows = std::make_unique<ClientUIWindows>([this] { return session.get(); }, ApplicationNotices::Factories(made),
                                                nullptr);
    notices = std::make_unique<ApplicationNotices>(*windows, window, tray,
                                                   FullScreenSource{{}, [this] { return fullScreen; }});
    made = notices.get();
    windows->SetHeldBackNotices(notices.get());
    notices->StartMessages();
  }

  bool fullScreen = false;
  NoticeHostDouble host;
  GtkMessageWindow window;
  StatusIconTray tray{[this] { host.Reveal(); }, "/nonexistent/ZelnorIcons.png"};
  ApplicationNotices* made = nullptr;
  std::unique_ptr<ClientUIWindows> windows;
  std::unique_ptr<ApplicationNotices> notices;
};

}  // namespace zln_test
