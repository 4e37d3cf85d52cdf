/*
 * Builds one Settings from the environment and renders the settings as text for --help and for the
 * start-up line. The three socket locations are resolved first, then the rows are walked in table
 * order, and the first bad value throws out of the loop. Rows without a parser are passed over
 * when reading and rows without show when describing, while the help prints every row.
 */
#include "config/settings.hpp"

#include "config/settings_table.hpp"
#include "config/socket_paths.hpp"

#include <algorithm>
#include <cstdlib>

namespace vorn {

Limits::Duration Limits::shortest_client_timeout() const {
    return std::min({header_timeout, body_timeout, idle_timeout, send_timeout});
}

Settings settings_from_environment(std::optional<std::filesystem::path> dist) {
    Settings result;
    result.dist = std::move(dist);
    try {
        result.ui_socket = ui_sock_path();
    } catch (const std::invalid_argument& error) {
        // The socket code throws a plain std::invalid_argument whose text already names the
        // variable, so only the type changes here.
        throw SettingError(error.what());
    }
    result.events_socket = events_sock_path();
    result.rpc_socket = rpc_sock_path();
    for (const SettingRow& row : setting_rows()) {
        if (!row.parse) continue;
        // getenv needs a terminated string, which a string_view does not promise.
        const std::string name(row.name);
        // A variable that is set, even to nothing, goes to the parser; the computed fallback runs
        // for an unset one only.
        if (const char* text = std::getenv(name.c_str())) {
            row.parse(result, row.name, text);
        } else if (row.fallback) {
            row.fallback(result);
        }
    }
    return result;
}

std::string environment_help() {
    std::size_t width = 0;
    for (const auto& row : setting_rows()) width = std::max(width, row.name.size());
    std::string text = "Environment (default in brackets):\n";
    for (const auto& row : setting_rows()) {
        text += "  ";
        text += row.name;
        text.append(width + 2 - row.name.size(), ' ');
        text += row.meaning;
        text += " [";
        text += default_text(row);
        text += "]\n";
    }
    text += "A value that is not acceptable stops the start with \"Error: <variable> ...\" (exit status 1).\n";
    return text;
}

std::string describe(const Settings& settings) {
    std::string text = "Settings:";
    text += " dist=" + (settings.dist ? settings.dist->string() : std::string("(built-in templates)"));
    text += " ui_socket=" + settings.ui_socket.string();
    text += " rpc_socket=" + settings.rpc_socket;
    text += " events_socket=" + settings.events_socket.string();
    for (const auto& row : setting_rows()) {
        if (!row.show) continue;
        text += ' ';
        text += row.name;
        text += '=';
        text += row.show(settings);
    }
    return text;
}

}  // namespace vorn
