#pragma once
// Node paths: the string that names a node by its ancestors' keys and its own, segments
// joined by "/". A segment is a plain key, "#!" and an escaped key, or "#" and the sibling
// index of an element without a key. Stateless.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veda::runtime::commit::path {

// A key decoded from a segment: the segment's own bytes when nothing needed unescaping,
// else an owned string.
class DecodedKey {
 public:
  static DecodedKey borrowed(std::string_view bytes) { return DecodedKey(bytes, std::string(), false); }
  static DecodedKey owned(std::string text) { return DecodedKey({}, std::move(text), true); }

  std::string_view view() const { return owned_ ? std::string_view(text_) : bytes_; }
  bool is_owned() const { return owned_; }
  friend bool operator==(const DecodedKey& a, std::string_view b) { return a.view() == b; }

 private:
  DecodedKey(std::string_view bytes, std::string text, bool owned)
      : bytes_(bytes), text_(std::move(text)), owned_(owned) {}
  std::string_view bytes_;
  std::string text_;
  bool owned_;
};

// Whether a key is written as "#!" and its escaped bytes rather than plain.
bool key_needs_escape(std::string_view key);

// The parent's path, "/" unless the parent's path is empty, and the segment for the key (or
// the index when there is no key); allocated once.
std::string node_path(std::string_view parent, std::optional<std::string_view> key, std::size_t index);
// The same, appended to a path buffer in place.
void push_segment(std::string& path, std::optional<std::string_view> key, std::size_t index);
// The same with the key's presence apart, which spares flatten building an optional per node.
void push_segment(std::string& path, bool keyed, std::string_view key, std::size_t index);
// Appends "#!" and the key with "%" written "%25" and "/" written "%2F".
void push_escaped_key(std::string& path, std::string_view key);
// The key a segment names, or none for an index segment or one that names no key.
std::optional<DecodedKey> decode_key_segment(std::string_view segment);
// Whether the segment is the one the key would be written as.
bool segment_matches_key(std::string_view segment, std::string_view key);
// The path reduced to its keys, joined by "/".
std::string keyed_scope(std::string_view path);
// Whether the keys at the end of the path spell the suffix.
bool keyed_suffix_matches(std::string_view path, std::string_view suffix);
// Whether `name` asks for the text mark `mark` at `path`: its bare name, or the keys that
// lead to it followed by "/" and its name.
bool names_mark(std::string_view name, std::string_view mark, std::string_view path);

}  // namespace veda::runtime::commit::path

namespace veda::runtime::commit {
using path::decode_key_segment;
using path::keyed_scope;
using path::keyed_suffix_matches;
using path::names_mark;
using path::node_path;
using path::push_escaped_key;
using path::push_segment;
using path::segment_matches_key;
}  // namespace veda::runtime::commit
