// The launcher a user opens to bring their running UI to the front. It starts nothing: it finds
// the user's own UI process and tells it to reveal itself, then quits with 0 when the UI was told
// and 1 when it could not be (it ended in between). When no UI of the user's runs, it shows a
// notice window of its own and stays open until the user closes it.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "Launcher/Reveal/UIProcess.h"

namespace {

// Not the UI's own window title, so that nothing looking for the UI's window finds this one.
constexpr char kNoticeTitle[] = "Wakerly";
constexpr char kNoticeText[] = "The Zelnor Support Center is not running for you.";
constexpr char kNoticeDetail[] =
    "It starts by itself when the agent finds your session. Try again in a minute, or ask your "
    "administrator if it does not appear.";

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The font library keeps the font configuration it loaded until the process ends, by design; the
// sanitizers' leak check would report it at every run that shows the notice.
extern "C" char const* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

// The launcher's one object: it does the whole job when the interface is loaded, and owns the
// notice window shown when no UI is found.
class TriggerZLNClientUIDelegate {
 public:
  // Finds and tells the UI, ending the process when there is one; returns when there is none.
  void awakeFromNib() {
    msDelegate = this;
    pid_t const pid = getPID();
    if (pid == 0) return;
    std::exit(executeAppleScriptTell(pid) ? 0 : 1);
  }

  // The notice: one OK button that quits, as does closing the window.
  void ShowFailBox() {
    mFailBox = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                      kNoticeText);
    gtk_window_set_title(GTK_WINDOW(mFailBox), kNoticeTitle);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(mFailBox), "%s", kNoticeDetail);
    mOKButton = gtk_dialog_add_button(GTK_DIALOG(mFailBox), "OK", GTK_RESPONSE_OK);
    gtk_widget_grab_default(mOKButton);
    gtk_widget_grab_focus(mOKButton);
    g_signal_connect(mFailBox, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer) { gtk_main_quit(); }),
                     nullptr);
    g_signal_connect(mFailBox, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                       gtk_main_quit();
                       return TRUE;
                     }),
                     nullptr);
    gtk_widget_show_all(mFailBox);
  }

  static TriggerZLNClientUIDelegate* msDelegate;

 private:
  GtkWidget* mFailBox = nullptr;
  GtkWidget* mOKButton = nullptr;
};

TriggerZLNClientUIDelegate* TriggerZLNClientUIDelegate::msDelegate = nullptr;

int main(int argc, char** argv) {
  // The arguments are not otherwise used. The UI is looked for before the display is opened, so
  // that telling it needs no display of the launcher's own.
  TriggerZLNClientUIDelegate delegate;
  delegate.awakeFromNib();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Wakerly: no UI of yours is running, and the notice cannot be shown: no display\n");
    return 1;
  }
  delegate.ShowFailBox();
  gtk_main();
  return 0;
}
