#pragma once
// The platform side of the list control: a GtkTreeView that is its own data source. Its tree
// model is a small GtkTreeModel over the control's mapped model: it holds only a row count, and
// the cells ask the control for their texts when they are drawn, so the view keeps no text of its
// own. A new row count is announced to the tree view as rows inserted or deleted at the end; a
// reload redraws.
//
// Events come in as the table view's would: header clicks ("clicked" of clickable columns),
// column drags (reorderable columns, "columns-changed"), column resizes (a column's width, taken
// on the next idle pass while the view is on screen), selection changes ("changed"), a double
// click (a two-button press on a row) and Return or keypad Enter (a key release of the key last
// pressed in this view). Column widths in pixels stand for points.
//
// One object per tree view, made by ForView and freed with the widget; a control holds a
// reference to the widget while it points to it. Callbacks that come while no control is set, or
// after the widget began to be destroyed, are ignored. Main thread only.

#include <string>
#include <vector>

#include "ClientUI/Controls/ModeledListCtrl.h"

typedef struct _GtkTreeView GtkTreeView;
typedef struct _GtkTreeViewColumn GtkTreeViewColumn;

class MacModeledListCtrl {
 public:
  // The text a cell shows when its text is no valid UTF-8 or holds a zero byte.
  static constexpr char kTranscodingFailed[] = "Transcoding failed.  Check _ZLNClient_DeploymentEncoding_IANAName";

  // The object of the tree view, made and set up at the first call (the view becomes its own
  // data source; columns it already has are taken over).
  static MacModeledListCtrl* ForView(GtkTreeView* view);
  // The view maker of a control over this tree view: points the view at the control.
  static CModeledListCtrl::ViewMaker MakerFor(GtkTreeView* view, bool allowsMultipleSelection);

  MacModeledListCtrl(MacModeledListCtrl const&) = delete;
  MacModeledListCtrl& operator=(MacModeledListCtrl const&) = delete;

  GtkTreeView* TreeView() const { return m_view; }
  void setCPPObj(CModeledListCtrl* control) { m_control = control; }
  CModeledListCtrl* getCPPObj() const { return m_control; }
  void SetAllowsMultipleSelection(bool allowed);

  // The row count; shown at once unless updates are suppressed.
  void setRows(unsigned rows);
  unsigned rows() const { return m_rows; }
  unsigned numberOfRowsInTableView() const { return m_rows; }
  // The rows the tree view has now: the count of the last reload.
  unsigned ShownRows() const { return m_shownRows; }
  bool suppressUpdates() const { return m_suppressUpdates; }
  // Clearing it does not reload.
  void setSuppressUpdates(bool suppress) { m_suppressUpdates = suppress; }
  void reloadData();

  // Rows the tree view does not have yet are never selected.
  void selectAll();
  void deselectAll();
  void selectRow(unsigned row);
  void deselectRow(unsigned row);
  bool isRowSelected(unsigned row) const;
  unsigned numberOfSelectedRows() const;
  void scrollRowToVisible(unsigned row);

  unsigned numberOfColumns() const;
  void addTableColumn();
  void removeTableColumn(unsigned column);
  unsigned columnWidth(unsigned column) const;
  void setColumnTitleAndWidth(unsigned column, UStringRef<UTF8> const& title, unsigned width);
  // For each column in display order, its position among the saved columns.
  std::vector<unsigned> columnOrder() const;
  void saveColumns();

  // The text of the cell at the view row in the column at that position.
  std::string objectValue(unsigned column, unsigned row) const;

  // The handlers of the tree view's events, also for the tests.
  void keyDown(unsigned keyval) { m_lastKeyDown = keyval; }
  // True when the release opened the detailed status.
  bool keyUp(unsigned keyval);
  void doubleClickInTable();
  void didClickTableColumn(GtkTreeViewColumn* column);
  void tableViewSelectionDidChange();
  void tableViewColumnDidMove();
  void tableViewColumnDidResize();

 private:
  explicit MacModeledListCtrl(GtkTreeView* view);
  ~MacModeledListCtrl();
  static void Free(void* self);
  void AdoptColumn(GtkTreeViewColumn* column);
  GtkTreeViewColumn* ColumnAt(unsigned position) const;
  int PositionOf(GtkTreeViewColumn* column) const;
  // The control, unless the widget is going.
  CModeledListCtrl* Control() const { return m_detached ? nullptr : m_control; }

  struct Callbacks;

  GtkTreeView* m_view;
  void* m_model = nullptr;  // the tree model (ZlnListViewModel)
  CModeledListCtrl* m_control = nullptr;
  unsigned m_rows = 0;
  unsigned m_shownRows = 0;
  bool m_suppressUpdates = false;
  bool m_reloading = false;
  bool m_detached = false;
  unsigned m_lastKeyDown = 0;
  unsigned m_resizeSource = 0;
  std::vector<GtkTreeViewColumn*> m_savedColumns;
};
