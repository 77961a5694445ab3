// InfoDialog: the song information alert that the add-on's Edit shows: the
// tune's title in large bold type, then artist, copyright, start song, song
// count and the three code addresses, headings bold and values fixed-width.
#ifndef CHIPLARK_UI_INFODIALOG_H
#define CHIPLARK_UI_INFODIALOG_H

#include <cstdint>
#include <string>
#include <vector>

#include "nsf/nsf.h"

enum class InfoFont { Title, Bold, Fixed };

// One styled range [start, end) of the info text, in bytes.
struct InfoRange {
    int32_t start;
    int32_t end;
    InfoFont font;
};

struct SongInfoText {
    std::string text;
    std::vector<InfoRange> ranges;  // in the order the fonts are applied
};

// Builds the eight pieces of the info text from a song's header and the
// font ranges over them. Text fields stop at their first zero byte and
// never take more than their 32 bytes.
SongInfoText BuildSongInfo(const nsffile_t *song);

// Creates the alert for a song, styles its text and shows it without
// waiting (Go(NULL)); the alert holds its own copy of the text and deletes
// itself when "Okay" is pressed, so the song may be released at once.
void ShowSongInfo(const nsffile_t *song);

#endif
