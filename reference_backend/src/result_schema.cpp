/*
 * Expands the short result notation into JSON Schema with a recursive descent parser.
 * result_schema starts a Parser on the text, and control runs from whole through type and
 * alternative to base, which calls type again for list items and members for the fields of an
 * object. The methods share one cursor, pos_, that moves forward over the text and is never set
 * back. A name that is not a primitive is looked up in the shapes table, and its own notation is
 * parsed by a fresh Parser, so the finished schema holds each shape written out in place rather
 * than a reference to it.
 */
#include "result_schema.hpp"

#include <cctype>
#include <map>
#include <stdexcept>
#include <string>

namespace vb {

namespace json = boost::json;

namespace {

// The backend's records, as the model and the method families write them.
const std::map<std::string_view, std::string_view>& shapes() {
    // Built once, on the first call. A shape may name others, as message names reaction and
    // attachment_ref, but must not lead back to itself: each name is expanded where it stands, so
    // a cycle would recurse without end.
    static const std::map<std::string_view, std::string_view> table{
        {"user",
         "{id: id, name: str, email: str?, alias: str?, status: str, status_text: str?, is_admin: bool, "
         "created_at: time, last_seen: time?, local: bool}"},
        {"directory_user",
         "{id: null, directory_id: id, username: str, name: str, email: str?, alias: str?, status: str, local: bool}"},
        {"workspace", "{id: id, name: str, description: str, created_by: id?, created_at: time}"},
        {"channel",
         "{id: id, workspace_id: id, name: str, description: str, kind: str, is_private: bool, created_by: id?, "
         "created_at: time, archived_at: time?, member_count: int, members: [id]}"},
        {"channel_member", "{user_id: id, role: str, joined_at: time, name: str, last_read_msg: id?}"},
        {"reaction", "{emoji: str, user_id: id, created_at: time}"},
        {"attachment_ref", "{id: id, filename: str, size_bytes: int, mime_type: str}"},
        {"attachment",
         "{id: id, filename: str, mime_type: str, size_bytes: int, uploader_id: id?, workspace_id: id?, "
         "message_id: id?, created_at: time}"},
        {"message",
         "{id: id, channel_id: id, user_id: id?, user_name: str?, content: str, thread_id: id?, kind: str, "
         "pinned: bool, created_at: time, edited_at: time?, edited: bool, deleted_at: null, reply_count: int, "
         "client_key: str?, reactions: [reaction], attachments: [attachment_ref]}"},
        {"thread", "{message_id: id, id: id, reply_count: int, last_reply_at: time}"},
        {"mention",
         "{id: id, mention_id: id, user_id: id, message_id: id, channel_id: id, channel_name: str, sender_id: id?, "
         "sender_name: str?, content: str, is_read: bool, created_at: time, "
         "data: {sender_id: id?, channel_id: id, content: str, message_id: id}}"},
        {"canvas",
         "{id: id, workspace_id: id, title: str, created_by: id?, creator_name: str?, created_at: time, "
         "updated_at: time, version: int, updated_by: id?, updated_by_name: str?, content?: str}"},
        {"document",
         "{id: id, workspace_id: id, title: str, created_by: id?, created_at: time, updated_at: time, content?: str}"},
        {"group", "{id: id, name: str, description: str, workspace_ids: [id], created_at: time, member_count: int}"},
        {"group_member", "{member_id: id, id: id, member_type: str, added_at: time, name: str?}"},
        {"group_right", "{right: str, workspace_ids: [id]}"},
        {"huddle",
         "{id: id, room_id: id, channel_id: id, thread_message_id: id?, started_by: id?, started_at: time, "
         "ended_at: time?, participant_count: int, participants: [{user_id: id, user_name: str, joined_at: time}]}"},
        {"deleted", "{deleted: bool, id: id}"},
    };
    return table;
}

// An empty object means that the name is no primitive; base relies on this to go on to the shapes.
json::object primitive(std::string_view name) {
    if (name == "id") return {{"type", "integer"}, {"minimum", 0}};
    if (name == "int") return {{"type", "integer"}};
    if (name == "str") return {{"type", "string"}};
    if (name == "bool") return {{"type", "boolean"}};
    if (name == "time") return {{"type", "string"}, {"format", "date-time"}};
    if (name == "null") return {{"type", "null"}};
    if (name == "obj") return {{"type", "object"}};
    return {};
}

// Holds a view of the notation, not a copy, so the text must outlive the parser and the names that
// word returns.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    json::object whole() {
        json::object schema = type();
        skip_space();
        // Without this check, "id id" would be read as "id" and the rest dropped; instead it fails
        // at position 3.
        if (pos_ != text_.size()) fail("unexpected text");
        return schema;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;

    // The position counts from 0 within this parser's own text. For an error inside a shape, that
    // is the shape's notation and not the one that named it.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument("result notation \"" + std::string(text_) + "\": " + what + " at " +
                                    std::to_string(pos_));
    }

    void skip_space() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }

    // Skips spaces even when the character does not match, so "str ?" reads the same as "str?".
    bool take(char c) {
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!take(c)) fail(std::string("expected '") + c + "'");
    }

    std::string_view word() {
        skip_space();
        std::size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            ++pos_;
        if (start == pos_) fail("expected a name");
        return text_.substr(start, pos_ - start);
    }

    json::object type() {
        json::array alternatives{alternative()};
        while (take('|')) alternatives.push_back(alternative());
        // A single alternative is returned as it is, so "id" does not end up wrapped in an anyOf
        // of one.
        if (alternatives.size() == 1) return std::move(alternatives[0].as_object());
        return {{"anyOf", std::move(alternatives)}};
    }

    json::object alternative() {
        json::object schema = base();
        if (!take('?')) return schema;
        // Widens the type in place and keeps the other keywords: "time?" becomes type ["string",
        // "null"] with the date-time format still beside it.
        if (auto* t = schema.if_contains("type"); t && t->is_string())
            *t = json::array{t->as_string(), "null"};
        else
            schema = {{"anyOf", json::array{std::move(schema), json::object{{"type", "null"}}}}};
        return schema;
    }

    json::object base() {
        if (take('[')) {
            json::object items = type();
            expect(']');
            return {{"type", "array"}, {"items", std::move(items)}};
        }
        if (take('{')) return members();
        const std::string_view name = word();
        // Primitives are tried first, so a shape given the name of one would never be reached.
        if (json::object p = primitive(name); !p.empty()) return p;
        return shape(name);
    }

    json::object shape(std::string_view name) {
        auto it = shapes().find(name);
        if (it == shapes().end()) fail("unknown type \"" + std::string(name) + "\"");
        // The new parser has its own cursor; this one stays just behind the name, ready for a
        // following '?', '|' or ','.
        return Parser(it->second).whole();
    }

    // Called with the '{' already taken. At least one member is needed: for "{}" word finds no
    // name and fails.
    json::object members() {
        json::object properties;
        json::array required;
        json::object schema{{"type", "object"}};
        do {
            skip_space();
            if (text_.substr(pos_).starts_with("...")) {
                pos_ += 3;
                // The named shape must be an object with named members, since at() throws when
                // "properties" or "required" is not there.
                json::object from = shape(word());
                for (auto& [key, value] : from.at("properties").as_object()) properties[key] = value;
                for (auto& key : from.at("required").as_array()) required.push_back(key);
                // In a do-while loop, continue jumps to the condition, so the comma after this
                // member is still taken.
                continue;
            }
            if (take('*')) {
                expect(':');
                schema["additionalProperties"] = type();
                continue;
            }
            const std::string_view key = word();
            // A '?' after the key and one after the type differ: "content?: str" may be missing
            // but not null, while "email: str?" must be present and may be null.
            const bool optional = take('?');
            expect(':');
            properties[key] = type();
            if (!optional) required.push_back(json::string(key));
        } while (take(','));
        expect('}');
        // "{*: int}" names no member, so its schema has additionalProperties but neither of these
        // two keywords.
        if (!properties.empty()) {
            schema["properties"] = std::move(properties);
            schema["required"] = std::move(required);
        }
        return schema;
    }
};

}  // namespace

json::object result_schema(std::string_view notation) { return Parser(notation).whole(); }

}  // namespace vb
