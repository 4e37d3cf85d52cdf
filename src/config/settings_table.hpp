// The one table of the service's settings: each row names an environment
// variable, the member of Settings it sets, its meaning and its parser. The
// reading (settings_from_environment), `--help`, the start-up line and the
// check of the docs all run over it, so a setting added here appears in each.
// A member's initialiser is its default, unless the row states a computed one.
#pragma once

#include "config/settings.hpp"

#include <span>
#include <string>
#include <string_view>

namespace vorn {

struct SettingRow {
    std::string_view name;
    std::string_view meaning;
    // The default as --help shows it; empty: the member's initialiser, shown as the start line shows it.
    std::string_view default_text;
    // Sets the member from the variable's text; throws SettingError. Null: read by another part
    // (the socket paths, systemd's notification), listed here so that it is documented.
    void (*parse)(Settings& settings, std::string_view name, std::string_view text) = nullptr;
    // The member as the start line shows it; null: shown through what it resolves to (the socket paths).
    std::string (*show)(const Settings& settings) = nullptr;
    // Sets a computed default when the variable is unset; null: the initialiser holds.
    void (*fallback)(Settings& settings) = nullptr;
};

// In the order --help and the docs list them.
std::span<const SettingRow> setting_rows();

// The default of a row, as --help and the docs give it.
std::string default_text(const SettingRow& row);

}  // namespace vorn
