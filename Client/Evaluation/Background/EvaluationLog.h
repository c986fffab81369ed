#pragma once
// The log lines of evaluation: to the client log, or to the client log naming a site. Dropped
// when the log cannot be written.

#include <string_view>

class MessageFile;
class Site;

class EvaluationLog {
 public:
  EvaluationLog() = delete;

  static void Client(std::string_view text) noexcept;
  // Without a site, as Client.
  static void OfSite(Site const* site, std::string_view text) noexcept;
  static void OfFile(MessageFile const& file, std::string_view text) noexcept;
  // The file's name as the log writes it.
  static std::string_view FileNameOf(MessageFile const& file, std::string& storage);
};
