#pragma once
// The toolkit's message window: one window with the title, a read-only text and a Dismiss
// button, made on first use and hidden, not destroyed, when it closes. Without dismissal the
// button is hidden, the window is neither deletable nor resizable and its delete event is
// refused; topmost is keep-above. A click on the text is a click on the popup.

#include <functional>
#include <string>

#include "ClientUI/Notices/MessageDialog.h"

typedef struct _GtkWidget GtkWidget;

class GtkMessageWindow : public MessageWindowBridge {
 public:
  GtkMessageWindow() = default;
  ~GtkMessageWindow() override;
  GtkMessageWindow(GtkMessageWindow const&) = delete;
  GtkMessageWindow& operator=(GtkMessageWindow const&) = delete;

  void UpdateMessageDialog(char const* title, char const* body) override;
  void EnableDismiss(bool enabled) override;
  void SetTopmost(bool topmost) override;
  void BringMessageDialogToTop() override;
  void HideMessageDialog() override;
  bool MessageDialogShowing() override;

  // What a click on the text does (the application's PopupClicked); none: nothing.
  void SetClickHandler(std::function<void()> clicked) { m_clicked = std::move(clicked); }
  void Clicked() {
    if (m_clicked) m_clicked();
  }

  // What the window shows, for the tests; null before first use.
  GtkWidget* Window() const { return m_window; }
  GtkWidget* DismissButton() const { return m_dismiss; }
  GtkWidget* TextView() const { return m_text; }
  std::string Title() const;
  std::string Body() const;
  bool DismissEnabled() const { return m_dismissEnabled; }
  bool Topmost() const { return m_topmost; }

 private:
  void Make();

  GtkWidget* m_window = nullptr;
  GtkWidget* m_text = nullptr;
  GtkWidget* m_dismiss = nullptr;
  bool m_dismissEnabled = true;
  bool m_topmost = false;
  std::function<void()> m_clicked;
};
