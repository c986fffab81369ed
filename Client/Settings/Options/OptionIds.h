#pragma once
// The ids by which the rest of the agent names a setting of the option table; each equals the
// index of its row. Both come from Options.def.

#include <cstdint>

enum class NumericOptionId : std::uint32_t {
#define ZLN_NUMERIC_OPTION(id, ...) id,
#include "Client/Settings/Options/Options.def"
};
inline constexpr std::uint32_t kNumericOptionIdCount = 0
#define ZLN_NUMERIC_OPTION(...) +1
#include "Client/Settings/Options/Options.def"
    ;

enum class BooleanOptionId : std::uint32_t {
#define ZLN_BOOLEAN_OPTION(id, ...) id,
#include "Client/Settings/Options/Options.def"
};
inline constexpr std::uint32_t kBooleanOptionIdCount = 0
#define ZLN_BOOLEAN_OPTION(...) +1
#include "Client/Settings/Options/Options.def"
    ;

enum class StringOptionId : std::uint32_t {
#define ZLN_STRING_OPTION(id, ...) id,
#include "Client/Settings/Options/Options.def"
};
inline constexpr std::uint32_t kStringOptionIdCount = 0
#define ZLN_STRING_OPTION(...) +1
#include "Client/Settings/Options/Options.def"
    ;

enum class FileLocationOptionId : std::uint32_t {
#define ZLN_FILE_LOCATION_OPTION(id, ...) id,
#include "Client/Settings/Options/Options.def"
};
inline constexpr std::uint32_t kFileLocationOptionIdCount = 0
#define ZLN_FILE_LOCATION_OPTION(...) +1
#include "Client/Settings/Options/Options.def"
    ;
