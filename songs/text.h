// text: the time forms and file names the song list shares with the
// command line.
//
// Times are written [[h:]m:]s[.mmm]: "90", "1:30", "1:02:03.5", "2.25";
// each part is decimal digits, the fraction at most three digits
// (milliseconds), minutes and seconds below 60 when a larger part precedes
// them. Nothing else is accepted: no sign, no spaces inside, no units.
#ifndef CHIPLARK_SONGS_TEXT_H
#define CHIPLARK_SONGS_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace songs {

// Parses a time into milliseconds (0 to 99999:59:59.999); false, with
// *ms untouched, for empty or malformed text. Leading and trailing blanks
// (space, tab) are ignored.
bool parse_time(std::string_view text, int64_t *ms);

// Formats milliseconds as "m:ss" (under an hour) or "h:mm:ss", with
// ".mmm" appended when ms is not a whole second; "-" for a negative ms.
std::string format_time(int64_t ms);

// A file name for song `index` (1-based position in the list) of a list of
// `count` songs: "NN - Title.EXT", NN zero-padded to the width of count
// (at least 2), the title with '/', '\\', control bytes and DEL replaced
// by '_', blanks at either end and leading dots removed, cut to at most
// 200 bytes without splitting a UTF-8 sequence; an empty title gives
// "NN.EXT". ext is given without its dot.
std::string song_file_name(int32_t index, int32_t count, std::string_view title, std::string_view ext);

// Makes every name in names unique without regard to case by appending
// " (2)", " (3)", ... before the extension of the second and later names
// that clash.
void number_clashes(std::vector<std::string> *names);

}  // namespace songs

#endif
