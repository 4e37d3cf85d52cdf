/*
 * Renders the built-in pages by cutting each template into pieces once and joining them with
 * escaped values on every request. The first render of any page compiles all four templates into a
 * shared static array; later calls only read it. A template that cannot be read keeps its error
 * text, which render_compiled throws as TemplateRenderError each time that page is asked for,
 * while the other pages still work.
 */
#include "templates.hpp"

#include "embedded_files.hpp"

#include <array>
#include <vector>

namespace vorn {

namespace {

// Matched byte for byte, with one space on each side of the name: "{{base_path}}" would be an
// unknown placeholder.
constexpr std::string_view kBasePathSlot = "{{ base_path }}";
constexpr std::string_view kRpcPathSlot = "{{ rpc_path }}";
constexpr std::string_view kSlotOpen = "{{";

enum class Slot { BasePath, RpcPath, End };

// A template cut at its insertion points: text, then the slot that follows it.
struct Piece {
    // A view into the embedded file's bytes, not a copy, so those bytes have to outlive the piece.
    std::string_view text;
    Slot slot;
};

// The sizes and counts are gathered while cutting so that rendering can reserve its whole output
// at once.
struct CompiledTemplate {
    std::vector<Piece> pieces;
    std::size_t text_size = 0;
    std::size_t base_path_count = 0;
    std::size_t rpc_path_count = 0;
    std::string error;  // set when the template cannot be read
};

CompiledTemplate compile(std::string_view name) {
    CompiledTemplate compiled;
    std::string_view source;
    bool found = false;
    for (const auto& file : embedded::templates()) {
        if (file.path == name) {
            source = file.bytes();
            found = true;
        }
    }
    if (!found) {
        // Kept instead of thrown, so that one missing template does not stop the array of all four
        // from being made.
        compiled.error = "no template named " + std::string(name);
        return compiled;
    }
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = source.find(kSlotOpen, pos);
        if (open == std::string_view::npos) {
            // The text after the last slot, possibly empty; a template without slots becomes this
            // one piece.
            compiled.pieces.push_back({source.substr(pos), Slot::End});
            compiled.text_size += source.size() - pos;
            return compiled;
        }
        const std::string_view rest = source.substr(open);
        Slot slot;
        std::size_t length;
        if (rest.starts_with(kBasePathSlot)) {
            slot = Slot::BasePath;
            length = kBasePathSlot.size();
            ++compiled.base_path_count;
        } else if (rest.starts_with(kRpcPathSlot)) {
            slot = Slot::RpcPath;
            length = kRpcPathSlot.size();
            ++compiled.rpc_path_count;
        } else {
            // Every "{{" has to start one of the two slots, so a template cannot hold a literal
            // "{{".
            compiled.error =
                "unknown placeholder in template " + std::string(name) + " at byte " + std::to_string(open);
            return compiled;
        }
        // For "a{{ base_path }}b" this adds "a" with BasePath and moves pos past the braces; the
        // next round adds "b" with End, for a text_size of 2.
        compiled.pieces.push_back({source.substr(pos, open - pos), slot});
        compiled.text_size += open - pos;
        pos = open + length;
    }
}

// Each template is cut once, on first use, and kept for the process.
const CompiledTemplate& compiled(std::size_t index) {
    // The order is a contract with the render overloads, which pass 0 to 3.
    static const std::array<CompiledTemplate, 4> templates{compile("chat"), compile("editor"), compile("dashboard"),
                                                           compile("canvas")};
    return templates[index];
}

std::string render_compiled(const CompiledTemplate& page, std::string_view base_path, std::string_view rpc_path) {
    if (!page.error.empty()) throw TemplateRenderError(page.error);
    std::string out;
    // The exact final size, so appending does not reallocate: "/a&b" counts as 8, since & becomes
    // five characters.
    out.reserve(page.text_size + page.base_path_count * html_escaped_size(base_path) +
                page.rpc_path_count * html_escaped_size(rpc_path));
    for (const auto& piece : page.pieces) {
        out.append(piece.text);
        if (piece.slot == Slot::BasePath) append_html_escaped(out, base_path);
        if (piece.slot == Slot::RpcPath) append_html_escaped(out, rpc_path);
    }
    return out;
}

// An empty result means the character is written unchanged, which includes each byte of a
// multi-byte UTF-8 character.
std::string_view escape_of(char c) {
    switch (c) {
    case '"': return "&#34;";
    case '&': return "&#38;";
    case '\'': return "&#39;";
    case '<': return "&#60;";
    case '>': return "&#62;";
    default: return {};
    }
}

}  // namespace

// Has to count by the same escape_of as append_html_escaped writes with, or the reservation would
// be off.
std::size_t html_escaped_size(std::string_view value) {
    std::size_t size = 0;
    for (char c : value) {
        const std::string_view escaped = escape_of(c);
        size += escaped.empty() ? 1 : escaped.size();
    }
    return size;
}

void append_html_escaped(std::string& out, std::string_view value) {
    for (char c : value) {
        const std::string_view escaped = escape_of(c);
        if (escaped.empty())
            out.push_back(c);
        else
            out.append(escaped);
    }
}

std::string render(const ChatTemplate& page) { return render_compiled(compiled(0), page.base_path, page.rpc_path); }
std::string render(const EditorTemplate& page) { return render_compiled(compiled(1), page.base_path, page.rpc_path); }
std::string render(const DashboardTemplate& page) {
    return render_compiled(compiled(2), page.base_path, page.rpc_path);
}
std::string render(const CanvasTemplate& page) { return render_compiled(compiled(3), page.base_path, page.rpc_path); }

}  // namespace vorn
