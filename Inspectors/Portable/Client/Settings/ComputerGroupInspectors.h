#pragma once
// The groups content asks whether the computer belongs to: site groups (a group message of a
// site, relevant for a member), manual groups an operator assigned the computer to and
// server-based groups the server computed. The last two are client settings named by their
// prefix and the group's name, percent-encoded in the content-file encoding, whose value is
// "True" for a member.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "Inspectors/Portable/Contexts/InspectorGroupData.h"

inline constexpr std::string_view manualGroupPrefix = "__Group_0_";
inline constexpr std::string_view serverBasedGroupPrefix = "__Group_1_";

// A group message of a site, as the advice list answered for it.
class computer_group {
 public:
  explicit computer_group(InspectorGroupData const& data) : m_data(data) {}

  bool Member() const { return m_data.member; }
  std::uint64_t Id() const { return m_data.id; }

  // "site group".
  static char const* TypeName();

 private:
  InspectorGroupData m_data;
};

// A group recorded as a client setting: its decoded name, prefix included, and its value.
class group_setting {
 public:
  group_setting(std::string name, std::string value) : m_name(std::move(name)), m_value(std::move(value)) {}

  std::string const& Name() const { return m_name; }
  std::string const& Value() const { return m_value; }

 private:
  std::string m_name;
  std::string m_value;
};

class manual_group : public group_setting {
 public:
  using group_setting::group_setting;
  static constexpr std::string_view kPrefix = manualGroupPrefix;
  // A removed assignment stays listed, with the empty value a removal leaves.
  static constexpr bool kSkipsDeleted = false;
  // "manual group".
  static char const* TypeName();
};

class serverbased_group : public group_setting {
 public:
  using group_setting::group_setting;
  static constexpr std::string_view kPrefix = serverBasedGroupPrefix;
  static constexpr bool kSkipsDeleted = true;
  // "server based group".
  static char const* TypeName();
};
