// The tray item on the toolkit's status icon: made and shown by the session's rules, the
// 30-second re-check after it appeared, the click that reveals, the tray modes and the image;
// and what a click on a popup opens, also during full-screen work.

#include "ClientUI/Notices/ClientUISysTray.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "ClientUI/App/ClientUIMain.h"
#include "tests/ClientUI/Notices/NoticesFixture.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {

using namespace zln_test;

ActionRequest Request(std::uint64_t id) {
  ActionRequest request;
  request.id = id;
  request.title = UIText(UTF8Ref("Update"));
  return request;
}

OfferNotification Offer(std::uint64_t id) {
  OfferNotification offer;
  offer.id = id;
  offer.title = UIText(UTF8Ref("Browser"));
  offer.relevant = true;
  return offer;
}

bool IconShown(StatusIconTray const& tray) {
  return tray.Icon() != nullptr && gtk_status_icon_get_visible(tray.Icon());
}

// Seconds until the timer's next expiry on the main loop.
double SecondsToExpiry(AppTimer& timer) {
  GSource* const source = g_main_context_find_source_by_id(nullptr, guint(timer.TimerID()));
  if (source == nullptr) return -1;
  return double(g_source_get_ready_time(source) - g_get_monotonic_time()) / 1e6;
}

TEST_F(NoticesTest, AnIconShownIsLookedAtAgainOnceThirtySecondsLaterAndKept) {
  Start([](InitialUISettings& settings) { settings.trayMode = ActionsTray; });
  notices->CreateTray();
  EXPECT_TRUE(session->TrayCreated());
  ClientUISysTray* const item = notices->Tray();
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(IconShown(tray));
  session->HandleActionRequests({Request(5)});
  EXPECT_TRUE(item->ShowingTray());
  EXPECT_TRUE(IconShown(tray));
  ASSERT_NE(item->RetryTimer().TimerID(), 0u);
  double const left = SecondsToExpiry(item->RetryTimer());
  EXPECT_GT(left, 29.0);
  EXPECT_LE(left, 30.0);

  host.calls.clear();
  item->RetryTimer().Fire();
  EXPECT_EQ(host.calls, std::vector<std::string>{"UpdateTrayVisibility"});
  EXPECT_TRUE(IconShown(tray));
  EXPECT_EQ(item->RetryTimer().TimerID(), 0u) << "the rules still want the icon: the timer stops";
}

TEST_F(NoticesTest, AnIconTheRulesWantAtOnceIsShownByCreateTray) {
  Start([](InitialUISettings& settings) { settings.trayMode = AlwaysTray; });
  notices->CreateTray();
  EXPECT_TRUE(IconShown(tray));
  EXPECT_TRUE(notices->Tray()->ShowingTray());
  // Its own update right after found the icon wanted: no re-check is left waiting.
  EXPECT_EQ(notices->Tray()->RetryTimer().TimerID(), 0u);
}

TEST_F(NoticesTest, TheActionRequestsShowAndHideTheIconInActionsTrayMode) {
  Start([](InitialUISettings& settings) { settings.trayMode = ActionsTray; });
  notices->CreateTray();
  EXPECT_FALSE(IconShown(tray));
  EXPECT_EQ(notices->Tray()->RetryTimer().TimerID(), 0u);
  session->HandleActionRequests({Request(5)});
  EXPECT_TRUE(IconShown(tray));
  EXPECT_NE(notices->Tray()->RetryTimer().TimerID(), 0u);
  session->ActionRequests().RemoveAction(5);
  EXPECT_FALSE(IconShown(tray));
  EXPECT_FALSE(notices->Tray()->ShowingTray());
  EXPECT_EQ(notices->Tray()->RetryTimer().TimerID(), 0u);
}

TEST_F(NoticesTest, ARecheckThatNoLongerWantsTheIconRemovesIt) {
  Start([](InitialUISettings& settings) { settings.trayMode = ActionsTray; });
  notices->CreateTray();
  session->HandleActionRequests({Request(5)});
  ASSERT_TRUE(IconShown(tray));
  // The request goes without the tray hearing of it; the re-check finds it gone.
  notices->Tray()->RetryTimer().Stop();
  notices->Tray()->ToggleRetryTimer(true);
  session->SetTrayMode(OffersTray);
  session->ActionRequests().Changed.disconnect_all_slots();
  session->ActionRequests().RemoveAction(5);
  ASSERT_TRUE(IconShown(tray));
  notices->Tray()->RetryTimer().Fire();
  EXPECT_FALSE(IconShown(tray));
  EXPECT_EQ(notices->Tray()->RetryTimer().TimerID(), 0u);
}

TEST_F(NoticesTest, NoTrayNeverShowsTheIcon) {
  Start([](InitialUISettings& settings) { settings.trayMode = NoTray; });
  notices->CreateTray();
  session->HandleActionRequests({Request(5)});
  EXPECT_FALSE(IconShown(tray));
  EXPECT_FALSE(tray.IconInTray());
}

TEST_F(NoticesTest, UpdateTrayVisibilityWithNoTrayChangesNothingEvenWithTheItem) {
  Start([](InitialUISettings& settings) { settings.trayMode = AlwaysTray; });
  notices->CreateTray();
  ASSERT_TRUE(IconShown(tray));
  session->SetTrayMode(NoTray);
  notices->UpdateTrayVisibility();
  EXPECT_TRUE(IconShown(tray));
}

TEST_F(NoticesTest, TheChildProgramInChargeMakesNoTray) {
  Start([](InitialUISettings& settings) {
    settings.trayMode = AlwaysTray;
    settings.selfServiceApp = NullOr<UIText>(UIText(UTF8Ref("/Applications/Self.app")));
    settings.ozkV2Mode = 1;
  });
  notices->CreateTray();
  EXPECT_EQ(notices->Tray(), nullptr);
  EXPECT_FALSE(session->TrayCreated());
  notices->UpdateTrayVisibility();
  EXPECT_FALSE(tray.IconInTray());
}

TEST_F(NoticesTest, AClickOnTheIconReveals) {
  Start([](InitialUISettings& settings) { settings.trayMode = AlwaysTray; });
  notices->CreateTray();
  ASSERT_NE(tray.Icon(), nullptr);
  host.calls.clear();
  g_signal_emit_by_name(tray.Icon(), "activate");
  EXPECT_EQ(host.calls, std::vector<std::string>{"Reveal"});
}

TEST_F(NoticesTest, TheTrayFlagsAndItsHandle) {
  Start([](InitialUISettings& settings) { settings.trayMode = AlwaysTray; });
  ClientUISysTray item(tray, host);
  EXPECT_FALSE(item.ShowingTray());
  EXPECT_TRUE(item.Create());
  EXPECT_THROW(item.GetTrayHWnd(), MustCreateClientUISysTrayFirst);
  host.calls.clear();
  item.SetShowingBalloon(true);
  EXPECT_TRUE(item.ShowingBalloon());
  item.SetShowingTray(true);
  EXPECT_TRUE(item.ShowingTray());
  EXPECT_EQ(host.Count("UpdateTrayVisibility"), 2);
  // An item made while the icon exists knows it is showing.
  tray.AddIconToTray();
  ClientUISysTray second(tray, host);
  EXPECT_TRUE(second.ShowingTray());
  second.HideTray();
  EXPECT_FALSE(tray.IconInTray());
  EXPECT_FALSE(second.ShowingTray());
}

TEST_F(NoticesTest, TheIconShowsItsImageAtTheIconSize) {
  std::string const path = folder.PathOf("ZelnorIcons.png");
  GdkPixbuf* const image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64);
  gdk_pixbuf_fill(image, 0x2060a0ff);
  ASSERT_TRUE(gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(image);
  StatusIconTray pictured(host, path);
  pictured.AddIconToTray();
  ASSERT_NE(pictured.Icon(), nullptr);
  EXPECT_EQ(gtk_status_icon_get_storage_type(pictured.Icon()), GTK_IMAGE_PIXBUF);
  GdkPixbuf* const shown = gtk_status_icon_get_pixbuf(pictured.Icon());
  ASSERT_NE(shown, nullptr);
  int const size = gtk_status_icon_get_size(pictured.Icon());
  EXPECT_EQ(gdk_pixbuf_get_width(shown), size > 0 ? size : 22);
  // A missing image leaves the icon without one.
  tray.AddIconToTray();
  EXPECT_EQ(gtk_status_icon_get_storage_type(tray.Icon()), GTK_IMAGE_EMPTY);
}

TEST(StatusIconTrayTest, TheImageLiesInResourcesBesideTheExecutablesFolder) {
  Main::RecordLocationOfAppExecutable();
  std::string const executable(AsStringView(Main::LocationOfAppExecutable().Path()));
  std::string const folder = executable.substr(0, executable.rfind('/'));
  std::string const above = folder.substr(0, folder.rfind('/'));
  EXPECT_EQ(StatusIconTray::DefaultImagePath(), above + "/Resources/ZelnorIcons.png");
}

// Popup clicks: the host double holds its windows back as the application does.
TEST_F(NoticesTest, AClickWithOffersInOffersTrayOpensTheMainWindowEvenInFullScreen) {
  Start([](InitialUISettings& settings) { settings.trayMode = OffersTray; });
  session->UpdateOffers({Offer(3)}, {});
  fullScreen = true;
  host.ShowMainDialog(false);
  host.ShowActionRequestDialog(true, false, false);
  EXPECT_TRUE(host.calls.empty()) << "held back during full-screen work";
  notices->PopupClicked();
  EXPECT_EQ(host.calls, std::vector<std::string>{"ShowMainDialog(1)"});
  EXPECT_FALSE(notices->Suppressed().MainDialogHeldBack());
  EXPECT_TRUE(session->Offers().OffersToAnnounce().empty());
}

TEST_F(NoticesTest, AClickInActionsTrayOpensTheActionRequestDialogAlsoInFullScreen) {
  Start([](InitialUISettings& settings) { settings.trayMode = ActionsTray; });
  session->HandleActionRequests({Request(5)});
  fullScreen = true;
  host.calls.clear();
  notices->PopupClicked();
  notices->PopupActionDialogClicked();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"ShowActionRequestDialog(001)", "ShowActionRequestDialog(001)"}));
}

TEST_F(NoticesTest, AClickInQuietModeShowsTheQuietModeNotice) {
  Start([](InitialUISettings& settings) { settings.trayMode = AlwaysTray; });
  session->StartQuietMode(clock.now, clock.now + TimeInterval::FromSeconds(3600));
  host.calls.clear();
  notices->PopupClicked();
  notices->PopupActionDialogClicked();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"EnterQuietMode(0)", "EnterQuietMode(0)"}));
}

TEST_F(NoticesTest, AClickOnTheMessageWindowsTextIsAPopupClick) {
  Start([](InitialUISettings& settings) { settings.trayMode = AlwaysTray; });
  window.SetClickHandler([this] { notices->PopupClicked(); });
  notices->DisplayPopup(UIText(UTF8Ref("t")), UIText(UTF8Ref("x")), false, false);
  host.calls.clear();
  GdkEvent* const press = gdk_event_new(GDK_BUTTON_PRESS);
  press->button.button = GDK_BUTTON_PRIMARY;
  press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window.Window())));
  gboolean handled = FALSE;
  g_signal_emit_by_name(window.TextView(), "button-press-event", press, &handled);
  gdk_event_free(press);
  EXPECT_EQ(host.calls, std::vector<std::string>{"ShowMainDialog(1)"});
}

}  // namespace

G_GNUC_END_IGNORE_DEPRECATIONS
