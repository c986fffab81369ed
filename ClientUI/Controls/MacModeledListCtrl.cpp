/*
 * Shows a control's mapped rows in a GtkTreeView without keeping their texts. The GObject model
 * answers the tree view from the owner's shown row count alone, and the cell data function fetches
 * a text from the control when a cell is drawn. GTK signals enter through the static callbacks,
 * which call the view object's handlers, and these call the control. In the other direction the
 * control calls the bridge, which forwards to the view object. The requested row count can differ
 * from the shown one until a reload; the row operations check against the shown one.
 */
#include "ClientUI/Controls/MacModeledListCtrl.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <exception>
#include <string>

#include "Client/Logging/RequirementFailure.h"

// The tree model of a list view: rows without columns of their own; the cells ask the view.
struct ZlnListViewModel {
  // Must stay the first member: GObject casts between this struct and its parent type by address
  // alone.
  GObject parent;
  // A borrowed pointer, set by the view's constructor and cleared by its destructor; while it is
  // null the model reports zero rows.
  MacModeledListCtrl* owner;
  gint stamp;
};
struct ZlnListViewModelClass {
  GObjectClass parent;
};

static void zln_list_view_model_tree_model_init(GtkTreeModelIface* iface);

G_DEFINE_TYPE_WITH_CODE(ZlnListViewModel, zln_list_view_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, zln_list_view_model_tree_model_init))

static void zln_list_view_model_class_init(ZlnListViewModelClass*) {}
static void zln_list_view_model_init(ZlnListViewModel* self) {
  self->owner = nullptr;
  self->stamp = static_cast<gint>(g_random_int());
}

namespace {

ZlnListViewModel* ListModel(GtkTreeModel* model) { return reinterpret_cast<ZlnListViewModel*>(model); }

// Reads the shown count, not the requested one, because GTK expects the model to agree with the
// insertions and deletions announced so far.
unsigned ShownRowsOf(GtkTreeModel* model) {
  MacModeledListCtrl const* const owner = ListModel(model)->owner;
  return owner == nullptr ? 0u : owner->ShownRows();
}

// Packs the row number into user_data, so an iterator owns nothing and needs no freeing. With 3
// rows shown, row 2 is accepted, while 3 and -1 leave a stamp of 0 and return false.
bool SetIter(GtkTreeModel* model, GtkTreeIter* iter, gint row) {
  if (row < 0 || static_cast<unsigned>(row) >= ShownRowsOf(model)) {
    iter->stamp = 0;
    return false;
  }
  iter->stamp = ListModel(model)->stamp;
  iter->user_data = GINT_TO_POINTER(row);
  iter->user_data2 = nullptr;
  iter->user_data3 = nullptr;
  return true;
}

gint RowOf(GtkTreeIter const* iter) { return GPOINTER_TO_INT(iter->user_data); }

GtkTreeModelFlags ModelFlags(GtkTreeModel*) {
  // An iterator is only a row number, and rows come and go at the end alone, so it still names the
  // same position after other rows are added or removed.
  return static_cast<GtkTreeModelFlags>(GTK_TREE_MODEL_LIST_ONLY | GTK_TREE_MODEL_ITERS_PERSIST);
}
gint ModelColumns(GtkTreeModel*) { return 1; }
GType ModelColumnType(GtkTreeModel*, gint) { return G_TYPE_STRING; }

gboolean ModelIter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
  if (gtk_tree_path_get_depth(path) != 1) return FALSE;
  return SetIter(model, iter, gtk_tree_path_get_indices(path)[0]) ? TRUE : FALSE;
}

GtkTreePath* ModelPath(GtkTreeModel*, GtkTreeIter* iter) { return gtk_tree_path_new_from_indices(RowOf(iter), -1); }

// The cells take their texts from the view; the model's own value is never shown.
void ModelValue(GtkTreeModel*, GtkTreeIter*, gint, GValue* value) {
  // GTK passes the value uninitialised; its type has to match the one ModelColumnType reports.
  g_value_init(value, G_TYPE_STRING);
  g_value_set_static_string(value, "");
}

gboolean ModelNext(GtkTreeModel* model, GtkTreeIter* iter) {
  // The end of the list comes from SetIter: with 3 rows shown, stepping on from row 2 asks for row
  // 3, which is refused.
  return SetIter(model, iter, RowOf(iter) + 1) ? TRUE : FALSE;
}
gboolean ModelPrevious(GtkTreeModel* model, GtkTreeIter* iter) {
  return SetIter(model, iter, RowOf(iter) - 1) ? TRUE : FALSE;
}
gboolean ModelChildren(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
  if (parent != nullptr) return FALSE;
  return SetIter(model, iter, 0) ? TRUE : FALSE;
}
gboolean ModelHasChild(GtkTreeModel*, GtkTreeIter*) { return FALSE; }
gint ModelChildCount(GtkTreeModel* model, GtkTreeIter* iter) {
  return iter == nullptr ? static_cast<gint>(ShownRowsOf(model)) : 0;
}
gboolean ModelNthChild(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
  if (parent != nullptr) return FALSE;
  return SetIter(model, iter, n) ? TRUE : FALSE;
}
gboolean ModelParent(GtkTreeModel*, GtkTreeIter* iter, GtkTreeIter*) {
  iter->stamp = 0;
  return FALSE;
}

}  // namespace

static void zln_list_view_model_tree_model_init(GtkTreeModelIface* iface) {
  iface->get_flags = ModelFlags;
  iface->get_n_columns = ModelColumns;
  iface->get_column_type = ModelColumnType;
  iface->get_iter = ModelIter;
  iface->get_path = ModelPath;
  iface->get_value = ModelValue;
  iface->iter_next = ModelNext;
  iface->iter_previous = ModelPrevious;
  iface->iter_children = ModelChildren;
  iface->iter_has_child = ModelHasChild;
  iface->iter_n_children = ModelChildCount;
  iface->iter_nth_child = ModelNthChild;
  iface->iter_parent = ModelParent;
}

namespace {

constexpr char kViewKey[] = "zln-modeled-list-ctrl";

GtkTreeSelection* SelectionOf(GtkTreeView* view) { return gtk_tree_view_get_selection(view); }

GtkTreePath* RowPath(unsigned row) { return gtk_tree_path_new_from_indices(static_cast<gint>(row), -1); }

}  // namespace

namespace {

// No exception may cross the toolkit's C frames: one that a model or a window raises in a handler
// goes to the "critical" log and the event is dropped.
template <typename Handler>
void Shielded(char const* event, Handler const& handler) noexcept {
  try {
    handler();
  } catch (std::exception const& error) {
    LogAssertionFailure(__FILE__, __LINE__, (std::string("a list view's ") + event + " failed: " + error.what()).c_str());
  } catch (...) {
    LogAssertionFailure(__FILE__, __LINE__, (std::string("a list view's ") + event + " failed").c_str());
  }
}

}  // namespace

// The signal handlers; each finds its view through the data pointer, which lives as long as the
// widget.
struct MacModeledListCtrl::Callbacks {
  // The column is looked up by its present place in the view, since a place remembered from its
  // creation would be wrong after a drag. A column that is not in the view gives an empty text.
  static void CellText(GtkTreeViewColumn* column, GtkCellRenderer* cell, GtkTreeModel*, GtkTreeIter* iter,
                       gpointer data) {
    auto* const self = static_cast<MacModeledListCtrl*>(data);
    int const position = self->PositionOf(column);
    std::string const text =
        position < 0 ? std::string() : self->objectValue(static_cast<unsigned>(position), static_cast<unsigned>(RowOf(iter)));
    g_object_set(cell, "text", text.c_str(), nullptr);
  }
  static void Clicked(GtkTreeViewColumn* column, gpointer data) {
    Shielded("header click", [&] { static_cast<MacModeledListCtrl*>(data)->didClickTableColumn(column); });
  }
  static void WidthChanged(GObject*, GParamSpec*, gpointer data) {
    auto* const self = static_cast<MacModeledListCtrl*>(data);
    // A drag changes the width many times; while an idle source is pending, further changes add
    // none, so they end in one report.
    if (self->m_resizeSource == 0 && !self->m_detached) {
      self->m_resizeSource = g_idle_add(&Callbacks::Resized, self);
    }
  }
  static gboolean Resized(gpointer data) {
    auto* const self = static_cast<MacModeledListCtrl*>(data);
    // Cleared before the handler runs, since this source ends with the return below: a width
    // change during the handler can then queue a new pass.
    self->m_resizeSource = 0;
    if (gtk_widget_get_mapped(GTK_WIDGET(self->m_view))) Shielded("column resize", [&] { self->tableViewColumnDidResize(); });
    return G_SOURCE_REMOVE;
  }
  static void ColumnsChanged(GtkTreeView*, gpointer data) {
    Shielded("column move", [&] { static_cast<MacModeledListCtrl*>(data)->tableViewColumnDidMove(); });
  }
  static void SelectionChanged(GtkTreeSelection*, gpointer data) {
    Shielded("selection change", [&] { static_cast<MacModeledListCtrl*>(data)->tableViewSelectionDidChange(); });
  }
  static gboolean KeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    static_cast<MacModeledListCtrl*>(data)->keyDown(event->keyval);
    return FALSE;
  }
  static gboolean KeyRelease(GtkWidget*, GdkEventKey* event, gpointer data) {
    bool handled = false;
    Shielded("key release", [&] { handled = static_cast<MacModeledListCtrl*>(data)->keyUp(event->keyval); });
    return handled ? TRUE : FALSE;
  }
  static gboolean ButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* const self = static_cast<MacModeledListCtrl*>(data);
    // The window test admits only the area of the rows: the header has windows of its own, and the
    // path lookup below takes bin window coordinates.
    if (event->type != GDK_2BUTTON_PRESS || event->window != gtk_tree_view_get_bin_window(self->m_view)) return FALSE;
    GtkTreePath* path = nullptr;
    if (gtk_tree_view_get_path_at_pos(self->m_view, static_cast<gint>(event->x), static_cast<gint>(event->y), &path,
                                      nullptr, nullptr, nullptr)) {
      gtk_tree_path_free(path);
      Shielded("double click", [&] { self->doubleClickInTable(); });
    }
    return FALSE;
  }
  // Runs before the tree view takes its columns down, which would report moves.
  static void Destroyed(GtkWidget*, gpointer data) {
    auto* const self = static_cast<MacModeledListCtrl*>(data);
    // From here on Control() returns null and no reload or resize pass starts. Resetting the
    // source ID below keeps the destructor from removing the same source again.
    self->m_detached = true;
    if (self->m_resizeSource != 0) g_source_remove(self->m_resizeSource);
    self->m_resizeSource = 0;
  }
};

// The object hangs on the widget as keyed data, with Free as its destroy function, so a second
// call for the same tree view finds the first object.
MacModeledListCtrl* MacModeledListCtrl::ForView(GtkTreeView* view) {
  auto* const existing = static_cast<MacModeledListCtrl*>(g_object_get_data(G_OBJECT(view), kViewKey));
  if (existing != nullptr) return existing;
  auto* const made = new MacModeledListCtrl(view);
  g_object_set_data_full(G_OBJECT(view), kViewKey, made, &MacModeledListCtrl::Free);
  return made;
}

CModeledListCtrl::ViewMaker MacModeledListCtrl::MakerFor(GtkTreeView* view, bool allowsMultipleSelection) {
  // The view pointer is captured without a reference, so the widget has to live until the maker
  // runs. A later maker over the same view redirects it to the newer control.
  return [view, allowsMultipleSelection](CModeledListCtrl& control) {
    MacModeledListCtrl* const made = ForView(view);
    made->setCPPObj(&control);
    made->SetAllowsMultipleSelection(allowsMultipleSelection);
    return made;
  };
}

void MacModeledListCtrl::Free(void* self) { delete static_cast<MacModeledListCtrl*>(self); }

MacModeledListCtrl::MacModeledListCtrl(GtkTreeView* view) : m_view(view) {
  ZlnListViewModel* const model = static_cast<ZlnListViewModel*>(g_object_new(zln_list_view_model_get_type(), nullptr));
  model->owner = this;
  m_model = model;
  // Search would compare typed text with the model's own values, which are all empty.
  gtk_tree_view_set_enable_search(view, FALSE);
  gtk_tree_view_set_headers_visible(view, TRUE);
  gtk_tree_view_set_headers_clickable(view, TRUE);
  GList* const columns = gtk_tree_view_get_columns(view);
  // Has to come before fixed height mode, which GTK allows only when each column has fixed sizing;
  // AdoptColumn sets that.
  for (GList* item = columns; item != nullptr; item = item->next) AdoptColumn(GTK_TREE_VIEW_COLUMN(item->data));
  g_list_free(columns);
  gtk_tree_view_set_fixed_height_mode(view, TRUE);
  gtk_tree_view_set_model(view, GTK_TREE_MODEL(model));
  gtk_tree_selection_set_mode(SelectionOf(view), GTK_SELECTION_SINGLE);
  g_signal_connect(SelectionOf(view), "changed", G_CALLBACK(&Callbacks::SelectionChanged), this);
  g_signal_connect(view, "columns-changed", G_CALLBACK(&Callbacks::ColumnsChanged), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(&Callbacks::KeyPress), this);
  g_signal_connect(view, "key-release-event", G_CALLBACK(&Callbacks::KeyRelease), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&Callbacks::ButtonPress), this);
  g_signal_connect(view, "destroy", G_CALLBACK(&Callbacks::Destroyed), this);
  saveColumns();
}

// Runs when the widget is finalized: its signals are gone with it.
MacModeledListCtrl::~MacModeledListCtrl() {
  if (m_resizeSource != 0) g_source_remove(m_resizeSource);
  for (GtkTreeViewColumn* column : m_savedColumns) g_object_unref(column);
  // Someone else may still hold the model; without an owner it answers with zero rows instead of
  // reaching into the deleted object.
  ListModel(static_cast<GtkTreeModel*>(m_model))->owner = nullptr;
  g_object_unref(m_model);
}

void MacModeledListCtrl::AdoptColumn(GtkTreeViewColumn* column) {
  gtk_tree_view_column_clear(column);
  GtkCellRenderer* const renderer = gtk_cell_renderer_text_new();
  gtk_tree_view_column_pack_start(column, renderer, TRUE);
  gtk_tree_view_column_set_cell_data_func(column, renderer, &Callbacks::CellText, this, nullptr);
  // Needed for a column added later as well, because the tree view is in fixed height mode by
  // then.
  gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_clickable(column, TRUE);
  gtk_tree_view_column_set_reorderable(column, TRUE);
  gtk_tree_view_column_set_resizable(column, TRUE);
  g_signal_connect(column, "clicked", G_CALLBACK(&Callbacks::Clicked), this);
  g_signal_connect(column, "notify::width", G_CALLBACK(&Callbacks::WidthChanged), this);
}

void MacModeledListCtrl::SetAllowsMultipleSelection(bool allowed) {
  gtk_tree_selection_set_mode(SelectionOf(m_view), allowed ? GTK_SELECTION_MULTIPLE : GTK_SELECTION_SINGLE);
}

void MacModeledListCtrl::setRows(unsigned rows) {
  // The count is stored even while updates are suppressed: with 5 rows shown, setRows(3) then
  // makes rows() 3 and leaves ShownRows() at 5 until a reload.
  m_rows = rows;
  if (!m_suppressUpdates) reloadData();
}

// The tree view hears of the new count as rows taken off or put on at the end; the selection it
// drops with removed rows is the model's doing, not the user's, and is not reported.
void MacModeledListCtrl::reloadData() {
  if (m_suppressUpdates || m_detached) return;
  // The old value is put back at the end, so a reload nested in another does not end the outer
  // one's silence.
  bool const wasReloading = m_reloading;
  m_reloading = true;
  auto* const model = GTK_TREE_MODEL(m_model);
  while (m_shownRows > m_rows) {
    // GTK wants the row gone from the model before row-deleted is emitted, so the count drops
    // first. Going from 5 rows to 3 reports path 4, then path 3.
    --m_shownRows;
    GtkTreePath* const path = RowPath(m_shownRows);
    gtk_tree_model_row_deleted(model, path);
    gtk_tree_path_free(path);
  }
  while (m_shownRows < m_rows) {
    // Raised first, since SetIter accepts only shown rows and GTK wants the row present when
    // row-inserted is emitted. Going from 3 rows to 5 reports paths 3 and 4.
    ++m_shownRows;
    GtkTreePath* const path = RowPath(m_shownRows - 1);
    GtkTreeIter iter;
    SetIter(model, &iter, static_cast<gint>(m_shownRows - 1));
    gtk_tree_model_row_inserted(model, path, &iter);
    gtk_tree_path_free(path);
  }
  m_reloading = wasReloading;
  // Rows that stayed may have new texts, so the cells are drawn again even when the count did not
  // change.
  gtk_widget_queue_draw(GTK_WIDGET(m_view));
}

void MacModeledListCtrl::selectAll() {
  GtkTreeSelection* const selection = SelectionOf(m_view);
  // GTK allows select-all only in multiple mode. In single mode the request can be met only when
  // exactly one row is shown.
  if (gtk_tree_selection_get_mode(selection) == GTK_SELECTION_MULTIPLE) {
    gtk_tree_selection_select_all(selection);
  } else if (m_shownRows == 1) {
    selectRow(0);
  }
}

void MacModeledListCtrl::deselectAll() { gtk_tree_selection_unselect_all(SelectionOf(m_view)); }

void MacModeledListCtrl::selectRow(unsigned row) {
  if (row >= m_shownRows) return;
  GtkTreePath* const path = RowPath(row);
  gtk_tree_selection_select_path(SelectionOf(m_view), path);
  gtk_tree_path_free(path);
}

void MacModeledListCtrl::deselectRow(unsigned row) {
  if (row >= m_shownRows) return;
  GtkTreePath* const path = RowPath(row);
  gtk_tree_selection_unselect_path(SelectionOf(m_view), path);
  gtk_tree_path_free(path);
}

bool MacModeledListCtrl::isRowSelected(unsigned row) const {
  if (row >= m_shownRows) return false;
  GtkTreePath* const path = RowPath(row);
  bool const selected = gtk_tree_selection_path_is_selected(SelectionOf(m_view), path) != FALSE;
  gtk_tree_path_free(path);
  return selected;
}

unsigned MacModeledListCtrl::numberOfSelectedRows() const {
  return static_cast<unsigned>(gtk_tree_selection_count_selected_rows(SelectionOf(m_view)));
}

void MacModeledListCtrl::scrollRowToVisible(unsigned row) {
  if (row >= m_shownRows || numberOfColumns() == 0) return;
  GtkTreePath* const path = RowPath(row);
  gtk_tree_view_scroll_to_cell(m_view, path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
}

unsigned MacModeledListCtrl::numberOfColumns() const { return gtk_tree_view_get_n_columns(m_view); }

void MacModeledListCtrl::addTableColumn() {
  GtkTreeViewColumn* const column = gtk_tree_view_column_new();
  // Set up before it is appended, because a tree view in fixed height mode takes only columns with
  // fixed sizing. Appending emits columns-changed, which reaches the control like a drag.
  AdoptColumn(column);
  gtk_tree_view_append_column(m_view, column);
}

void MacModeledListCtrl::removeTableColumn(unsigned position) {
  GtkTreeViewColumn* const column = ColumnAt(position);
  if (column != nullptr) gtk_tree_view_remove_column(m_view, column);
}

unsigned MacModeledListCtrl::columnWidth(unsigned position) const {
  GtkTreeViewColumn* const column = ColumnAt(position);
  return column == nullptr ? 0u : static_cast<unsigned>(std::max(0, gtk_tree_view_column_get_width(column)));
}

void MacModeledListCtrl::setColumnTitleAndWidth(unsigned position, UStringRef<UTF8> const& title, unsigned width) {
  GtkTreeViewColumn* const column = ColumnAt(position);
  if (column == nullptr) return;
  std::string text(AsStringView(title));
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) text = kTranscodingFailed;
  gtk_tree_view_column_set_title(column, text.c_str());
  // Keeps the width in a range that fits a gint: 0 becomes 1, and 250000 becomes 100000.
  gtk_tree_view_column_set_fixed_width(column, static_cast<gint>(std::clamp(width, 1u, 100000u)));
}

// With A, B, C saved and C dragged to the front, the view shows C, A, B and the result is 2, 0, 1.
std::vector<unsigned> MacModeledListCtrl::columnOrder() const {
  std::vector<unsigned> order;
  GList* const columns = gtk_tree_view_get_columns(m_view);
  unsigned position = 0;
  for (GList* item = columns; item != nullptr; item = item->next, ++position) {
    auto const found = std::find(m_savedColumns.begin(), m_savedColumns.end(), item->data);
    order.push_back(found == m_savedColumns.end() ? position : static_cast<unsigned>(found - m_savedColumns.begin()));
  }
  g_list_free(columns);
  return order;
}

void MacModeledListCtrl::saveColumns() {
  for (GtkTreeViewColumn* column : m_savedColumns) g_object_unref(column);
  m_savedColumns.clear();
  GList* const columns = gtk_tree_view_get_columns(m_view);
  for (GList* item = columns; item != nullptr; item = item->next) {
    // The reference keeps a removed column's address from being reused by a new column, which
    // columnOrder would then take for the old one.
    m_savedColumns.push_back(GTK_TREE_VIEW_COLUMN(g_object_ref(item->data)));
  }
  g_list_free(columns);
}

std::string MacModeledListCtrl::objectValue(unsigned column, unsigned row) const {
  CModeledListCtrl const* const control = Control();
  if (control == nullptr) return std::string();
  std::string bytes;
  Shielded("cell text", [&] { bytes = AsStringView(control->MappedModel().Text(row, column).Ref()); });
  // A zero byte is looked for because CellText passes a C string, which would end there.
  if (bytes.find('\0') != std::string::npos ||
      !g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    return kTranscodingFailed;
  }
  return bytes;
}

bool MacModeledListCtrl::keyUp(unsigned keyval) {
  // The press must have been seen here too: an Enter pressed in another window and released while
  // this view has the focus is ignored.
  if (keyval != m_lastKeyDown || (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter)) return false;
  // One press opens the status once: a second release without a new press no longer matches.
  m_lastKeyDown = 0;
  if (CModeledListCtrl* const control = Control()) control->OnDetailedStatus();
  return true;
}

void MacModeledListCtrl::doubleClickInTable() {
  if (CModeledListCtrl* const control = Control()) control->OnDblClk();
}

void MacModeledListCtrl::didClickTableColumn(GtkTreeViewColumn* column) {
  CModeledListCtrl* const control = Control();
  int const position = PositionOf(column);
  if (control == nullptr || position < 0) return;
  // OnColumnClick takes no argument and reads the column from the bridge, so it is set first.
  control->Bridge().SetClickedColumn(position);
  control->OnColumnClick();
}

void MacModeledListCtrl::tableViewSelectionDidChange() {
  if (m_reloading) return;
  if (CModeledListCtrl* const control = Control()) control->OnItemChanged();
}

void MacModeledListCtrl::tableViewColumnDidMove() {
  // The columns-changed signal also comes for added and removed columns; the control ignores those
  // of its own rebuild.
  if (CModeledListCtrl* const control = Control()) control->OnColumnOrderChanged();
}

void MacModeledListCtrl::tableViewColumnDidResize() {
  if (CModeledListCtrl* const control = Control()) control->OnColumnWidthChanged();
}

GtkTreeViewColumn* MacModeledListCtrl::ColumnAt(unsigned position) const {
  return gtk_tree_view_get_column(m_view, static_cast<gint>(position));
}

int MacModeledListCtrl::PositionOf(GtkTreeViewColumn* column) const {
  GList* const columns = gtk_tree_view_get_columns(m_view);
  int const position = g_list_index(columns, column);
  g_list_free(columns);
  return position;
}

// The bridge: one call on the view each.

ModeledListCtrlBridge::ModeledListCtrlBridge(MacModeledListCtrl* view) : m_view(view) {
  // The view object is freed with its widget, so holding the widget keeps m_view valid as long as
  // the bridge lives.
  if (m_view != nullptr) g_object_ref(m_view->TreeView());
}

ModeledListCtrlBridge::~ModeledListCtrlBridge() {
  // Can be the last reference, in which case the view object goes with the widget; m_view may not
  // be used after this.
  if (m_view != nullptr) g_object_unref(m_view->TreeView());
}

void ModeledListCtrlBridge::Reload() {
  if (m_view != nullptr && !m_view->suppressUpdates()) m_view->reloadData();
}
void ModeledListCtrlBridge::SelectAll() {
  if (m_view != nullptr) m_view->selectAll();
}
void ModeledListCtrlBridge::DeselectAll() {
  if (m_view != nullptr) m_view->deselectAll();
}
void ModeledListCtrlBridge::SetRowSelectedState(unsigned row, bool selected) {
  if (m_view == nullptr) return;
  if (selected) {
    m_view->selectRow(row);
  } else {
    m_view->deselectRow(row);
  }
}
bool ModeledListCtrlBridge::IsRowSelected(unsigned row) const { return m_view != nullptr && m_view->isRowSelected(row); }
void ModeledListCtrlBridge::SetNumRows(unsigned count) {
  if (m_view != nullptr) m_view->setRows(count);
}
// This is the requested count, while NumSelectedRows counts among the shown rows; the two can
// disagree while updates are suppressed.
unsigned ModeledListCtrlBridge::NumRows() const { return m_view == nullptr ? 0u : m_view->numberOfRowsInTableView(); }
unsigned ModeledListCtrlBridge::NumSelectedRows() const { return m_view == nullptr ? 0u : m_view->numberOfSelectedRows(); }
void ModeledListCtrlBridge::EnsureRowVisible(unsigned row) {
  if (m_view != nullptr) m_view->scrollRowToVisible(row);
}
unsigned ModeledListCtrlBridge::NumColumns() const { return m_view == nullptr ? 0u : m_view->numberOfColumns(); }
void ModeledListCtrlBridge::AddColumn() {
  if (m_view != nullptr) m_view->addTableColumn();
}
void ModeledListCtrlBridge::DeleteColumn(unsigned column) {
  if (m_view != nullptr) m_view->removeTableColumn(column);
}
unsigned ModeledListCtrlBridge::GetColumnWidth(unsigned column) const {
  return m_view == nullptr ? 0u : m_view->columnWidth(column);
}
void ModeledListCtrlBridge::SetColumnTitleAndWidth(unsigned column, UStringRef<UTF8> const& title, unsigned width) {
  if (m_view != nullptr) m_view->setColumnTitleAndWidth(column, title, width);
}
std::vector<unsigned> ModeledListCtrlBridge::GetColumnOrderArray() const {
  return m_view == nullptr ? std::vector<unsigned>() : m_view->columnOrder();
}
void ModeledListCtrlBridge::ResetColumnOrderArray() {
  if (m_view != nullptr) m_view->saveColumns();
}
