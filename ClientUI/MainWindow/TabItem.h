#pragma once
// One page of the main window's tab view, and the ordered list of pages that mirrors the tab
// view position for position. A page with a web view hears, before the view goes anywhere, the
// link it is asked to follow; a slot answering true keeps the view where it is. Main thread only.

#include <cstddef>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

typedef struct _GtkWidget GtkWidget;

class MainDialogController;

// Calls the slots in connection order up to the first that answers true; true when one did.
struct ExistsTrueCombiner {
  using result_type = bool;
  template <typename Iterator>
  bool operator()(Iterator first, Iterator last) const {
    for (; first != last; ++first) {
      if (*first) return true;
    }
    return false;
  }
};

class TabItem {
 public:
  TabItem() = default;
  TabItem(TabItem const&) = delete;
  TabItem& operator=(TabItem const&) = delete;
  virtual ~TabItem() = default;

  // The URL (UTF-8) the page's web view is about to follow.
  boost::signals2::signal<bool(std::string const&), ExistsTrueCombiner> BeforeNavigate;

  // Loads the URL in the page's web view; nothing for a page without one.
  void Navigate(std::string const& url);

  // The page in the tab view (not owned; null until the controller gives one).
  GtkWidget* TabPage = nullptr;
  // The page's web view (not owned); null for a page without one.
  GtkWidget* WebView = nullptr;
};

// The pages in the tab view's order; owns none of them.
class TabItemVector {
 public:
  explicit TabItemVector(MainDialogController& controller) : m_controller(controller) {}

  void AppendItem(std::string const& label, TabItem& item);
  // Nothing in the tab view when it has no page there.
  void DeleteItem(std::size_t index);
  void SetActiveItem(std::size_t index);
  // -1 when no page is selected.
  int GetActiveItem() const;
  TabItem* FindItemFromWebView(GtkWidget const* webView) const;

  std::size_t size() const { return m_items.size(); }
  TabItem* operator[](std::size_t index) const { return m_items[index]; }

 private:
  MainDialogController& m_controller;
  std::vector<TabItem*> m_items;
};
