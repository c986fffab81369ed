#pragma once
// The "Action Details" dialog: one run of one action, its identification from the progress
// store at once and its script and run details when the agent answers the history request. The
// dialog is modal and transient for the main window; while it is open, opening it again makes no
// second one. Main thread only.

#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/trackable.hpp>

#include "Client/UIChannel/Messages/ActionMessages.h"
#include "Client/UIChannel/Messages/UIMessageValues.h"

typedef struct _GtkWidget GtkWidget;

class ActionHistoryController;
class PipeWriter;
class ProgressStore;

// The action ID as the dialog shows it: from 2^32 on its decimal numeral, below that the high
// bits above 24 (at least two digits), "-", and the low 24 bits: 2^24 + 5 reads "01-5".
std::string FormattedActionID(std::uint64_t id);

class CActionHistoryDialog : public boost::signals2::trackable {
 public:
  // The store, the writer and the controller outlive the dialog.
  CActionHistoryDialog(ProgressStore const& store, ProgressID const& id, PipeWriter& writer,
                       ActionHistoryController& controller);
  // The copy the controller keeps: the same references, then OnInitDialog.
  CActionHistoryDialog(CActionHistoryDialog const& other);
  CActionHistoryDialog& operator=(CActionHistoryDialog const&) = delete;
  ~CActionHistoryDialog();

  // Hands the dialog to the controller, which keeps a copy unless it holds one already.
  void Init();
  // Shows the controller's window; returns at once.
  void DoModal();
  // Fills the window from the store, listens for the history and asks the agent for it.
  bool OnInitDialog();
  void OnActionHistorySignal(ActionHistoryInfo const& info);
  void OnDestroy();

  ProgressID const& ID() const { return m_id; }

 private:
  ProgressID m_id;
  ProgressStore const& m_store;
  PipeWriter& m_writer;
  ActionHistoryController& m_controller;
  boost::signals2::connection m_historyConnection;
};

// The dialog's window. Its fields are named after the captions of the window.
class ActionHistoryController {
 public:
  enum Field {
    kName, kID, kTry, kRetry, kType, kLine, kIssuer, kCategory, kIssueTime, kLastChange, kLocalAcceptor, kFieldCount
  };

  // The window is transient for the parent (the main window; may be null).
  explicit ActionHistoryController(GtkWidget* parent);
  ~ActionHistoryController();
  ActionHistoryController(ActionHistoryController const&) = delete;
  ActionHistoryController& operator=(ActionHistoryController const&) = delete;

  // Keeps a copy of the dialog unless one is kept already.
  void SetLink(CActionHistoryDialog const& dialog);
  CActionHistoryDialog* Link() const { return m_link.get(); }
  void DoModal();
  // The OK button: the window goes, the copy is ended and forgotten.
  void Close();

  void SetTitle(std::string const& text);
  void InitializeCaptions(std::string const (&captions)[kFieldCount - 1], std::string const& scriptBox,
                          std::string const& ok);
  void SetField(Field field, std::string const& text);
  void SetScriptText(std::string const& text);
  void ShowLineCap(bool show);

  // For the tests.
  GtkWidget* Window() const;
  std::string FieldText(Field field) const;
  std::string CaptionText(Field field) const;
  std::string ScriptText() const;
  bool LineCaptionVisible() const;
  bool Showing() const;

 private:
  struct Widgets;
  std::unique_ptr<Widgets> m_widgets;
  std::unique_ptr<CActionHistoryDialog> m_link;
};
