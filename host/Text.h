// Text: strings from files and from the command line made safe for a
// terminal, and the one decision of whether to style output.
//
// Titles, authors and paths come from outside: a tune's title may hold ESC
// and turn the rest of a terminal's screen into anything it likes, or bytes
// that are not UTF-8. Everything the command prints that it did not write
// itself goes through safe_text().
#ifndef CHIPLARK_HOST_TEXT_H
#define CHIPLARK_HOST_TEXT_H

#include <cstdio>
#include <string>
#include <string_view>

// The text with every control character (C0, DEL and the C1 range U+0080 to
// U+009F) written as \xNN, and every byte that is not part of well-formed
// UTF-8 replaced by U+FFFD.
std::string safe_text(std::string_view text);

// The bytes as they are, except those below 0x20, DEL and '\', which are
// written as \xHH (upper-case hex): one line of text that gives back the
// exact bytes, whatever they were (the stream header's text fields).
std::string escaped_bytes(std::string_view text);

// True when output to `stream` may carry terminal styling: the stream is a
// terminal and NO_COLOR is unset or empty.
bool use_styling(std::FILE *stream);

#endif
