#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The bytes decoded as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8Repaired(std::string_view bytes);

// The bytes before the first zero byte (all of them when there is none),
// decoded as UTF-8 with invalid sequences replaced. Used for C text buffers
// and fixed-size C character arrays alike.
std::string stringFromNullTerminated(const char* bytes, std::size_t size);

// Drops every scalar of general category Cc or Cf and every bidirectional
// control (U+061C, U+200E, U+200F, U+202A–U+202E, U+2066–U+2069), so a name
// taken from the system can neither break a line nor reorder what follows.
// Invalid UTF-8 becomes U+FFFD.
std::string removingControlCharacters(std::string_view utf8);

// removingControlCharacters, then at most the first `limit` Unicode scalars.
// A negative limit counts as 0.
std::string printable(std::string_view utf8, std::int64_t limit);

// Text from outside (a path, a name a program chose) for a log line: in
// double quotes, with the backslash and the quote escaped, control
// characters, line and paragraph separators, format and bidirectional
// controls written as escapes (\n, \t, \r, \xNN for other bytes below
// 0x80, \uNNNN or \UNNNNNNNN beyond), and bytes that are not UTF-8 as \xNN;
// so it can neither end the line, forge another, close its quotes nor turn
// what follows around. At most `limit` bytes of it are shown: a cut text
// ends in "…" after the closing quote.
std::string quotedForLog(std::string_view bytes, std::size_t limit = 1024);

// White space (spaces, tabs, line ends) removed from both ends.
std::string_view trimmed(std::string_view text);

// Pieces between separators, empty pieces kept.
std::vector<std::string_view> split(std::string_view text, char separator);
// Cuts at the separator at most once, dropping empty pieces: separators
// before the first piece are skipped; everything behind the separator that
// ends the first piece is the second piece, kept whole, dropped when empty.
std::vector<std::string_view> splitOnce(std::string_view text, char separator);
// Pieces between runs of spaces and tabs, empty pieces dropped.
std::vector<std::string_view> splitWhitespace(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
std::string lowercased(std::string_view ascii);

} // namespace tavrick
