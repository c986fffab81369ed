#pragma once
// A table of texts with the whole list framework over it, a view's set of maps and adapters, and
// a log that records every signal of the framework in the order the slots ran.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ClientUI/ListCtrlColumnSettingsModel.h"
#include "ClientUI/ListCtrlModel.h"
#include "ClientUI/SortingListCtrlMap.h"

namespace zln_test {

inline std::string TextOf(ListText const& text) { return std::string(AsStringView(text.Ref())); }

// Rows of texts, each with an ID; model row i shows rows[i]. Counts its comparisons.
class TableModel : public DefaultListCtrlModel,
                   public ListCtrlMap<std::uint64_t>,
                   public DefaultListCtrlColumnSettingsModel,
                   public DefaultListCtrlSelectionModel<std::uint64_t> {
 public:
  struct Row {
    std::uint64_t id;
    std::vector<std::string> cells;
  };

  explicit TableModel(unsigned columns, std::vector<Row> rows = {})
      : DefaultListCtrlSelectionModel<std::uint64_t>(*this, *this), m_columnCount(columns), m_rows(std::move(rows)) {}

  // Replaces the rows and emits Changed; the row identities (the IDs) are kept before and after
  // when identities are given.
  void SetRows(std::vector<Row> rows) {
    m_oldIdentities = Identities();
    m_rows = std::move(rows);
    m_identities = Identities();
    Changed();
  }
  void SetCell(std::uint64_t id, unsigned column, std::string text) {
    for (Row& row : m_rows) {
      if (row.id == id) row.cells[column] = std::move(text);
    }
  }
  std::vector<std::uint64_t> IDs() const {
    std::vector<std::uint64_t> ids;
    for (Row const& row : m_rows) ids.push_back(row.id);
    return ids;
  }
  void MarkDirtySorted() { m_dirtySorted = true; }

  unsigned RowCount() const override { return static_cast<unsigned>(m_rows.size()); }
  unsigned ColumnCount() const override { return m_columnCount; }
  ListText Title(unsigned column) const override { return Copy("Column " + std::to_string(column)); }
  ListText Text(unsigned row, unsigned column) const override { return Copy(m_rows.at(row).cells.at(column)); }
  bool Compare(unsigned column, unsigned rowA, unsigned rowB, bool ascending) const override {
    ++compares;
    (ascending ? ascendingCompares : descendingCompares)++;
    return DefaultListCtrlModel::Compare(column, rowA, rowB, ascending);
  }
  std::uint64_t operator[](unsigned row) const override { return m_rows.at(row).id; }
  NullOrConstRef<ListRowIdentities> GetRowMap() const override {
    return giveIdentities ? NullOrConstRef<ListRowIdentities>(m_identities) : NullOrConstRef<ListRowIdentities>();
  }
  NullOrConstRef<ListRowIdentities> GetOldRowMap() const override {
    return giveIdentities ? NullOrConstRef<ListRowIdentities>(m_oldIdentities) : NullOrConstRef<ListRowIdentities>();
  }

  bool InitialVisibility(unsigned column) const override {
    return std::find(hiddenAtFirst.begin(), hiddenAtFirst.end(), column) == hiddenAtFirst.end();
  }
  unsigned InitialWidth(unsigned column) const override { return 50 + column; }
  NullOr<unsigned> InitialSortColumn() const override { return initialSort; }
  NullOr<unsigned> InitialSubSortColumn() const override { return initialSubSort; }
  bool InitialSortAscending() const override { return initialAscending; }
  bool InitialSubSortAscending() const override { return initialSubAscending; }

  NullOr<unsigned> initialSort;
  NullOr<unsigned> initialSubSort;
  bool initialAscending = false;
  bool initialSubAscending = false;
  std::vector<unsigned> hiddenAtFirst;
  bool giveIdentities = false;
  mutable int compares = 0;
  mutable int ascendingCompares = 0;
  mutable int descendingCompares = 0;

 private:
  static ListText Copy(std::string const& text) { return CopiedUString<UTF8>(UTF8Ref(text)).Release(); }
  ListRowIdentities Identities() const {
    ListRowIdentities identities;
    for (Row const& row : m_rows) identities.push_back(static_cast<unsigned>(row.id));
    return identities;
  }

  unsigned m_columnCount;
  std::vector<Row> m_rows;
  ListRowIdentities m_identities;
  ListRowIdentities m_oldIdentities;
};

// What a view builds over a model, in the view's order.
struct TestView {
  template <typename Model>
  explicit TestView(Model& model)
      : rows(model, model), columns(model, model), model(model, rows, columns), selection(model, rows),
        settings(model, columns) {}

  // The texts of one view column, view row by view row.
  std::vector<std::string> ColumnTexts(unsigned column) const {
    std::vector<std::string> texts;
    for (unsigned row = 0; row < model.RowCount(); ++row) texts.push_back(TextOf(model.Text(row, column)));
    return texts;
  }

  SortingListCtrlMap rows;
  SortingListCtrlColumnMap columns;
  MappingListCtrlModel model;
  MappingListCtrlSelectionModel selection;
  MappingListCtrlColumnSettingsModel settings;
};

inline std::string RowsText(ListRows const& rows) {
  std::string text = "{";
  for (unsigned const row : rows) text += (text.size() > 1 ? "," : "") + std::to_string(row);
  return text + "}";
}

// One line per signal: "name.Changed", "name.Columns{0,1}", "name.Selection{2}", "name.Focus(3)"
// or "name.Focus(none)", "name.Settings".
struct SignalLog {
  void WatchModel(ListCtrlModel const& model, std::string const& name) {
    connections.emplace_back(model.ChangedSignal.connect([this, name] { events.push_back(name + ".Changed"); }));
    connections.emplace_back(model.ColumnsChangedSignal.connect([this, name](ListColumns const& columns) {
      events.push_back(name + ".Columns" + RowsText(ListRows(columns.begin(), columns.end())));
    }));
  }
  void WatchSelection(ListCtrlSelectionModel& selection, std::string const& name) {
    connections.emplace_back(selection.SelectionChangedSignal.connect(
        [this, name](ListRows const& rows) { events.push_back(name + ".Selection" + RowsText(rows)); }));
    connections.emplace_back(selection.FocusChangedSignal.connect([this, name](NullOr<unsigned> const& row) {
      events.push_back(name + ".Focus(" + (row.IsNull() ? std::string("none") : std::to_string(*row)) + ")");
    }));
  }
  void WatchSettings(ListCtrlColumnSettingsModel& settings, std::string const& name) {
    connections.emplace_back(
        settings.SettingsChangedSignal.connect([this, name] { events.push_back(name + ".Settings"); }));
  }
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(events);
    return taken;
  }

  std::vector<std::string> events;
  std::vector<boost::signals2::scoped_connection> connections;
};

}  // namespace zln_test
