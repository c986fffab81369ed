#include "ClientUI/MainWindow/ActionHistoryDialog.h"

#include <gtk/gtk.h>

#include <boost/bind/bind.hpp>

#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/LocalizedText.h"
#include "ClientUI/PlatformString.h"
#include "ClientUI/Stores/ProgressStore.h"
#include "ClientUI/Stores/RequestHistory.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Strings/FormattedValues.h"

namespace {

std::string HistoryText(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

// A text from the agent, as a control can take it: one holding a zero byte shows "<Invalid String>".
std::string HistoryValue(UStringRef<UTF8> const& text) {
  return HistoryText(MacintoshPlatform::MakePlatformString(text).Ref());
}

std::string HistoryNumeral(std::uint64_t value, unsigned minimumDigits = 1) {
  return std::string(ConstData(MakeAsciiDecimalNumeral64(value, minimumDigits)).AsStringView());
}

std::string HistoryLocalTime(NullOr<TimeObject> const& time) {
  if (time.IsNull()) return std::string();
  return HistoryText(MacintoshPlatform::FormattedLocalTime(Instant(*time)).Ref());
}

}  // namespace

std::string FormattedActionID(std::uint64_t id) {
  if (id >= (std::uint64_t{1} << 32)) return HistoryNumeral(id);
  return HistoryNumeral(id >> 24, 2) + "-" + HistoryNumeral(id & 0xFFFFFF);
}

CActionHistoryDialog::CActionHistoryDialog(ProgressStore const& store, ProgressID const& id, PipeWriter& writer,
                                           ActionHistoryController& controller)
    : m_id(id), m_store(store), m_writer(writer), m_controller(controller) {}

CActionHistoryDialog::CActionHistoryDialog(CActionHistoryDialog const& other)
    : boost::signals2::trackable(),
      m_id(other.m_id),
      m_store(other.m_store),
      m_writer(other.m_writer),
      m_controller(other.m_controller) {
  OnInitDialog();
}

CActionHistoryDialog::~CActionHistoryDialog() { m_historyConnection.disconnect(); }

void CActionHistoryDialog::Init() { m_controller.SetLink(*this); }

void CActionHistoryDialog::DoModal() { m_controller.DoModal(); }

bool CActionHistoryDialog::OnInitDialog() {
  m_controller.SetTitle(HistoryText(LocalizedStrings::ActionHistoryTitle().Ref()));
  std::string const captions[ActionHistoryController::kFieldCount - 1] = {
      HistoryText(LocalizedStrings::NameCap().Ref()),      HistoryText(LocalizedStrings::IDCap().Ref()),
      HistoryText(LocalizedStrings::TryCap().Ref()),       HistoryText(LocalizedStrings::RetryCap().Ref()),
      HistoryText(LocalizedStrings::TypeCap().Ref()),      HistoryText(LocalizedStrings::LineCap().Ref()),
      HistoryText(LocalizedStrings::IssuerCap().Ref()),    HistoryText(LocalizedStrings::CategoryCap().Ref()),
      HistoryText(LocalizedStrings::IssueTimeCap().Ref()), HistoryText(LocalizedStrings::LastChangeCap().Ref())};
  m_controller.InitializeCaptions(captions, HistoryText(LocalizedStrings::ScriptBoxCap().Ref()),
                                  HistoryText(LocalizedStrings::OK().Ref()));
  m_controller.ShowLineCap(true);
  using Field = ActionHistoryController::Field;
  if (m_store.InProgress(m_id)) {
    ProgressInfo const& info = m_store.GetProgress(m_id);
    m_controller.SetField(Field::kName, HistoryValue(info.Title.Ref()));
    m_controller.SetField(Field::kID, FormattedActionID(m_id.id));
    m_controller.SetField(Field::kTry, HistoryText(MacintoshPlatform::FormattedNumber(static_cast<unsigned long long>(m_id.tryCount)).Ref()));
    m_controller.SetField(Field::kIssuer, info.Issuer.IsNull() ? std::string() : HistoryValue(info.Issuer->Ref()));
    m_controller.SetField(Field::kCategory, HistoryValue(info.Category.Ref()));
    m_controller.SetField(Field::kIssueTime, HistoryLocalTime(info.IssuedTime));
    m_controller.SetField(Field::kLastChange, HistoryLocalTime(info.LastChange));
  } else {
    m_controller.SetField(Field::kName, "ERROR: Attempt to read history info for unknown ID.");
  }
  m_controller.SetField(Field::kRetry, std::string());
  m_controller.SetField(Field::kLocalAcceptor, std::string());
  m_controller.SetField(Field::kType, std::string());
  m_controller.SetField(Field::kLine, std::string());
  m_controller.SetScriptText(HistoryText(LocalizedStrings::Loading().Ref()));
  // The store's signal is not const; listening changes nothing of the store.
  auto& store = const_cast<ProgressStore&>(m_store);
  m_historyConnection =
      store.HistoryInfoReceived.connect(boost::bind(&CActionHistoryDialog::OnActionHistorySignal, this, boost::placeholders::_1));
  SendActionHistoryRequest(m_writer, m_store, m_id);
  return true;
}

void CActionHistoryDialog::OnActionHistorySignal(ActionHistoryInfo const& info) {
  if (!(info.progressID == m_id)) return;
  bool const showLine = AsStringView(info.actionType.Ref()) == "zelnor/action";
  std::string const line = showLine ? HistoryNumeral(info.lineNumber) : std::string();
  std::string acceptor;
  if (!info.localAcceptor.IsNull()) {
    acceptor = HistoryValue(
        LocalizedText(info.localAcceptor->cancelled ? "This action was cancelled by local user \"{username}\""
                                                    : "This action was accepted by local user \"{username}\"",
                      {info.localAcceptor->userName.Ref()})
            .Ref());
  }
  std::string const type = AsStringView(info.actionType.Ref()) == "x-Corvane-Windows-Shell"
                               ? HistoryText(LocalizedText("Action Script").Ref())
                               : HistoryValue(info.actionType.Ref());
  std::string const retry = HistoryNumeral(info.retryCount == 0 ? 0 : info.retryCount - 1u);
  using Field = ActionHistoryController::Field;
  m_controller.SetScriptText(HistoryValue(info.actionScript.Ref()));
  m_controller.SetField(Field::kType, type);
  m_controller.SetField(Field::kRetry, retry);
  m_controller.ShowLineCap(showLine);
  m_controller.SetField(Field::kLine, line);
  m_controller.SetField(Field::kLocalAcceptor, acceptor);
}

void CActionHistoryDialog::OnDestroy() { m_historyConnection.disconnect(); }

struct ActionHistoryController::Widgets {
  GtkWidget* window = nullptr;
  GtkWidget* captions[kFieldCount] = {};
  GtkWidget* values[kFieldCount] = {};
  GtkWidget* scriptBox = nullptr;
  GtkWidget* script = nullptr;
  GtkWidget* ok = nullptr;
};

ActionHistoryController::ActionHistoryController(GtkWidget* parent) : m_widgets(std::make_unique<Widgets>()) {
  Widgets& w = *m_widgets;
  w.window = gtk_dialog_new();
  gtk_window_set_modal(GTK_WINDOW(w.window), TRUE);
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(w.window), GTK_WINDOW(parent));
  gtk_window_set_default_size(GTK_WINDOW(w.window), 520, 480);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(w.window));
  gtk_container_set_border_width(GTK_CONTAINER(content), 8);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  for (int field = 0; field < kFieldCount; ++field) {
    w.captions[field] = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(w.captions[field]), 1.0F);
    w.values[field] = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(w.values[field]), 0.0F);
    gtk_label_set_selectable(GTK_LABEL(w.values[field]), TRUE);
    gtk_label_set_line_wrap(GTK_LABEL(w.values[field]), TRUE);
    gtk_grid_attach(GTK_GRID(grid), w.captions[field], 0, field, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), w.values[field], 1, field, 1, 1);
  }
  gtk_box_pack_start(GTK_BOX(content), grid, FALSE, FALSE, 0);
  w.scriptBox = gtk_frame_new("");
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  w.script = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(w.script), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(w.script), TRUE);
  gtk_container_add(GTK_CONTAINER(scroller), w.script);
  gtk_container_add(GTK_CONTAINER(w.scriptBox), scroller);
  gtk_widget_set_vexpand(w.scriptBox, TRUE);
  gtk_box_pack_start(GTK_BOX(content), w.scriptBox, TRUE, TRUE, 6);
  w.ok = gtk_dialog_add_button(GTK_DIALOG(w.window), "OK", GTK_RESPONSE_OK);
  gtk_widget_show_all(content);
  g_signal_connect(w.window, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer data) {
                     static_cast<ActionHistoryController*>(data)->Close();
                   }),
                   this);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

ActionHistoryController::~ActionHistoryController() {
  if (m_link) m_link->OnDestroy();
  m_link.reset();
  gtk_widget_destroy(m_widgets->window);
}

void ActionHistoryController::SetLink(CActionHistoryDialog const& dialog) {
  if (m_link) return;
  m_link = std::make_unique<CActionHistoryDialog>(dialog);
}

void ActionHistoryController::DoModal() { gtk_window_present(GTK_WINDOW(m_widgets->window)); }

void ActionHistoryController::Close() {
  gtk_widget_hide(m_widgets->window);
  if (!m_link) return;
  m_link->OnDestroy();
  m_link.reset();
}

void ActionHistoryController::SetTitle(std::string const& text) {
  gtk_window_set_title(GTK_WINDOW(m_widgets->window), text.c_str());
}

void ActionHistoryController::InitializeCaptions(std::string const (&captions)[kFieldCount - 1],
                                                 std::string const& scriptBox, std::string const& ok) {
  Widgets& w = *m_widgets;
  // The local acceptor's line has no caption.
  for (int field = 0; field < kFieldCount - 1; ++field) gtk_label_set_text(GTK_LABEL(w.captions[field]), captions[field].c_str());
  gtk_frame_set_label(GTK_FRAME(w.scriptBox), scriptBox.c_str());
  gtk_button_set_label(GTK_BUTTON(w.ok), ok.c_str());
}

void ActionHistoryController::SetField(Field field, std::string const& text) {
  gtk_label_set_text(GTK_LABEL(m_widgets->values[field]), text.c_str());
}

void ActionHistoryController::SetScriptText(std::string const& text) {
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_widgets->script)), text.c_str(),
                           static_cast<gint>(text.size()));
}

void ActionHistoryController::ShowLineCap(bool show) { gtk_widget_set_visible(m_widgets->captions[kLine], show); }

GtkWidget* ActionHistoryController::Window() const { return m_widgets->window; }

std::string ActionHistoryController::FieldText(Field field) const {
  return gtk_label_get_text(GTK_LABEL(m_widgets->values[field]));
}

std::string ActionHistoryController::CaptionText(Field field) const {
  return gtk_label_get_text(GTK_LABEL(m_widgets->captions[field]));
}

std::string ActionHistoryController::ScriptText() const {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_widgets->script));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string result(text);
  g_free(text);
  return result;
}

bool ActionHistoryController::LineCaptionVisible() const { return gtk_widget_get_visible(m_widgets->captions[kLine]); }

bool ActionHistoryController::Showing() const { return gtk_widget_get_visible(m_widgets->window); }
