#pragma once
// Where the main window's web views send the links they do not load themselves: pages on web
// servers and anything else that is not a local file.

#include <string>

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  virtual void OpenLink(std::string const& url) = 0;
};

// The system's opener, "/usr/bin/xdg-open" (under the system root), started with the link as its
// one argument, without a shell. It inherits none of the UI's descriptors: 0 to 2 are
// "/dev/null" (0 and 1 of the UI carry no agent connection, but nothing of the UI is handed on),
// every other one is closed at exec. The opener is started from a short-lived intermediate
// process that the call waits for, so no child of the UI is left to reap; the call does not wait
// for the opener itself.
class SystemLinkOpener : public LinkOpener {
 public:
  static constexpr char kOpenerPath[] = "/usr/bin/xdg-open";
  void OpenLink(std::string const& url) override;
};
