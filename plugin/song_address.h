// song_address: the "nsf://PATH?N" form that names one song of an NSF file.
//
// An address is the prefix "nsf://" (matched without regard to case), the
// file's path, a '?' and the song number. The LAST '?' separates path and
// number, so the path itself may hold '?'. Two readings of the number exist:
// the add-on's lenient one (as strtol reads decimal text) and the command
// line's strict one (plain digits only), so that a typing mistake on the
// command line is reported instead of silently playing song 0.
//
// Standard C++ only: the add-on, the host, songs/ and gst/ all use it.
#ifndef CHIPLARK_PLUGIN_SONG_ADDRESS_H
#define CHIPLARK_PLUGIN_SONG_ADDRESS_H

#include <string>
#include <string_view>

// The prefix every song address starts with.
inline constexpr std::string_view kSongAddressPrefix = "nsf://";

// True when the first six characters are "nsf://" in any case.
bool song_address_has_prefix(std::string_view text);

// Splits an address at its last '?' into the file path and the number text.
// False when the text lacks the prefix or has no '?' after it; the outputs
// are then left alone. Either output may be null.
bool song_address_split(std::string_view address, std::string *path, std::string *number_text);

// The add-on's reading of the number text, as strtol reads decimal text:
// leading white space and one sign allowed, stops at the first non-digit, no
// digits gives 0, and a value beyond long's range saturates at LONG_MIN or
// LONG_MAX.
long song_address_lenient_number(std::string_view text);

// The command line's reading: one or more decimal digits and nothing else
// (no sign, no space, no trailing text), within long's range. False
// otherwise, *number then left alone.
bool song_address_strict_number(std::string_view text, long *number);

// "nsf://" + path + "?" + the number in decimal.
std::string song_address_make(std::string_view path, long number);

#endif
