// The server-rendered pages: built-in templates with two insertion
// points, "{{ base_path }}" and "{{ rpc_path }}", each value HTML-escaped.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn {

struct ChatTemplate {
    std::string base_path;
    std::string rpc_path;
};
struct EditorTemplate {
    std::string base_path;
    std::string rpc_path;
};
struct DashboardTemplate {
    std::string base_path;
    std::string rpc_path;
};
struct CanvasTemplate {
    std::string base_path;
    std::string rpc_path;
};

// The only way rendering fails: a template the engine cannot read.
class TemplateRenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string render(const ChatTemplate& page);
std::string render(const EditorTemplate& page);
std::string render(const DashboardTemplate& page);
std::string render(const CanvasTemplate& page);

// Appends `value` with " & ' < > written as &#34; &#38; &#39; &#60; &#62;.
void append_html_escaped(std::string& out, std::string_view value);
std::size_t html_escaped_size(std::string_view value);

}  // namespace vorn
