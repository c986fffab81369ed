#pragma once
// The kind of a subscribed site, and its one-line text form as the site store keeps it. The
// kind decides how the site is gathered and where its masthead comes from, so the text must
// read back as the same kind: the fixed texts are compared exactly, letter case included.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view cSiteIsCorvane = ">Corvane Remote Site";
inline constexpr std::string_view cSiteIsMasterAction = ">Master Action Site";
inline constexpr std::string_view cSiteIsOperator = ">Operator Action Site";
inline constexpr std::string_view cSiteIsCustomSite = ">Custom Site";
inline constexpr std::string_view cSiteIsMailboxSite = ">Mailbox Site";

class SiteType {
 public:
  // A content site.
  SiteType() = default;
  // A tag makes an action site a custom site (the mailbox flag is dropped then); a name makes
  // it an operator site; the mailbox flag makes any other kind the mailbox site.
  SiteType(bool isAction, std::uint32_t sequenceNumber, std::string operatorName, std::string customSiteTag,
           bool isMailbox);
  // Reads the text form. An operator number that is no numeral throws NotANumeral, one above
  // 32 bits NumeralTooLarge; any text of no known form is a content site.
  explicit SiteType(std::string_view text);

  // The cached text is not compared.
  friend bool operator==(SiteType const& a, SiteType const& b);

  // Computed on first use and kept.
  std::string const& AsString() const;
  void SetMasterActionType();

  std::uint32_t GetSequenceNumber() const { return m_sequenceNumber; }
  std::string const& GetOperatorName() const { return m_operatorName; }
  std::string const& GetCustomSiteTag() const { return m_customSiteTag; }
  bool IsAction() const { return m_isAction; }
  bool IsOperator() const { return m_isOperator; }
  bool IsCustom() const { return m_isCustom; }
  bool IsMailbox() const { return m_isMailbox; }

 private:
  bool m_isAction = false;
  bool m_isOperator = false;
  bool m_isCustom = false;
  bool m_isMailbox = false;
  std::uint32_t m_sequenceNumber = 0;
  std::string m_operatorName;
  mutable std::string m_text;
  std::string m_customSiteTag;
};
