// ChiplarkPlugin: file recognition, song addresses and titles, playback one
// frame per GetAudio, and the options record with its six-byte file.
//
// Song address: "nsf://" + file path + "?" + song number. The prefix is
// matched without regard to case; the LAST '?' separates, so the path itself
// may hold '?'. The number is read as strtol reads decimal text (white space
// and a sign allowed, stops at the first non-digit, no digits gives 0).
//
// Options file (chiplark.options in the per-user settings folder):
//   0..3  "LARK"
//   4     format_byte: bits 7-6 rate code (0 11025, 1 22050, 2 44100,
//         3 48000 Hz), bit 5 16-bit samples, bit 4 low pass, bit 3 weighted
//   5     channel_byte: bits 7..2 = square 1, square 2, triangle, noise,
//         DMC, expansion chip
// A file without the magic, or too short to hold both option bytes, is not
// a valid options file: LoadOptions writes the default file over it.
#include "plugin/ChiplarkPlugin.h"

#include <File.h>
#include <FindDirectory.h>
#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <MimeType.h>
#include <Path.h>
#include <String.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static constexpr char kOptionsName[] = "chiplark.options";
static constexpr uint8_t kOptionsMagic[4] = {'L', 'A', 'R', 'K'};
static constexpr uint8_t kDefaultFormatByte = 0xA0;    // rate code 2, 16-bit, no filter
static constexpr uint8_t kDefaultChannelByte = 0xFC;   // all six groups on
// Output rate in Hz for each two-bit rate code of format_byte.
static constexpr int32_t kRateForCode[4] = {11025, 22050, 44100, 48000};

// The host's title field takes at most this many bytes, terminator included.
static constexpr size_t kTitleBytes = B_PLUGIN_TITLE_MAX;

ChiplarkPlugin::ChiplarkPlugin(PluginConstructorStruct *)
    : song(nullptr), options(new opstate_t{}), sample_buffer(nullptr), frame_bytes(0),
      samples_per_frame(0), byte_shift(0) {
    plugin_name = "Chiplark 1.92";
    plugin_info = "Chiplark NSF Player by the chiplark developers "
                  "(6502, sound unit and expansion chip emulation by the chiplark developers)";
    host_target = nullptr;
    host_flag = 0;
}

ChiplarkPlugin::~ChiplarkPlugin() {}

extern "C" InputPlugin *NewPlugin(PluginConstructorStruct *info) {
    if (info != nullptr)
        info->plugin_code = 3;
    return new ChiplarkPlugin(info);
}

void ChiplarkPlugin::Init() {
    SetDefaultOptions();
    LoadOptions();
    nsf_init();
}

void ChiplarkPlugin::Cleanup() {
    SaveOptions();
    nsf_free(&song);
    delete options;
    options = nullptr;
    delete[] sample_buffer;
    sample_buffer = nullptr;
}

bool ChiplarkPlugin::GetMimeType(BMimeType *type, int index) {
    if (index != 0 || type == nullptr)
        return false;
    type->SetTo("audio/x-nsf");
    type->SetLongDescription("Nintendo Sound File");
    return true;
}

void ChiplarkPlugin::AbortPlaying() {}
void ChiplarkPlugin::Pause(bool) {}
void ChiplarkPlugin::NewSpeed(long) {}
void ChiplarkPlugin::NewVolume(long) {}
void ChiplarkPlugin::JumpTo(long) {}
void ChiplarkPlugin::CleanupPlaying() {}

// ---------------------------------------------------------------------------
// Song addresses and titles

static bool has_address_prefix(const BString &path) {
    return path.ICompare(NSF_ADDRESS_PREFIX, NSF_ADDRESS_PREFIX_LENGTH) == 0;
}

// Splits a song address at its last '?' into the file path and the number
// text. False when there is no '?' after the prefix.
static bool split_address(const BString &address, BString *file, BString *number) {
    int32 mark = address.FindLast('?');
    if (mark < NSF_ADDRESS_PREFIX_LENGTH)
        return false;
    address.CopyInto(*file, NSF_ADDRESS_PREFIX_LENGTH, mark - NSF_ADDRESS_PREFIX_LENGTH);
    address.CopyInto(*number, mark + 1, address.Length() - mark - 1);
    return true;
}

// strtol's reading of decimal text; it saturates instead of overflowing.
static long song_number(const BString &text) {
    return std::strtol(text.String(), nullptr, 10);
}

// The title text is 32 bytes that need not end in a NUL.
static BString title_text(const nsffile_t *nsf) {
    return BString(reinterpret_cast<const char *>(nsf->title_text), int32(sizeof nsf->title_text));
}

bool ChiplarkPlugin::IsNsf(const char *path) {
    BString text(path);
    int32 dot = text.FindLast('.');
    if (dot < 0)
        return false;
    text.Remove(0, dot + 1);
    return text.ICompare("nsf") == 0;
}

bool ChiplarkPlugin::IsOur(const char *path) {
    BString text(path);
    if (!has_address_prefix(text))
        return IsNsf(path);
    BString file, number;
    if (!split_address(text, &file, &number))
        return false;
    return IsNsf(file.String());
}

bool ChiplarkPlugin::GetSongInfo(const char *path, PlayerInfoStruct *info) {
    if (path == nullptr || info == nullptr)
        return false;
    BString text(path);

    if (has_address_prefix(text)) {
        BString file, number;
        if (!split_address(text, &file, &number))
            return false;
        nsffile_t *nsf = nsf_load(file.String(), nullptr, 0);
        if (nsf == nullptr)
            return false;
        BString title = title_text(nsf);
        int total = nsf->song_total;
        bool ok = true;
        if (total <= 1) {
            std::snprintf(info->title, kTitleBytes, "%s", title.String());
        } else {
            long n = song_number(number);
            if (n > total)
                ok = false;
            else
                std::snprintf(info->title, kTitleBytes, "%s [%ld/%d]", title.String(), n, total);
        }
        nsf_free(&nsf);
        return ok;
    }

    nsffile_t *nsf = nsf_load(path, nullptr, 0);
    if (nsf == nullptr)
        return false;
    BString title = title_text(nsf);
    int total = nsf->song_total;
    int first = nsf->first_song;
    if (total <= 1)
        std::snprintf(info->title, kTitleBytes, "%s", title.String());
    else
        std::snprintf(info->title, kTitleBytes, "%s [%d/%d]", title.String(), first, total);

    // One new entry per further song. Songs before the first song go in
    // front of the asking entry (they carry its id); the rest follow it.
    BHandler *target = host_target;
    BLooper *looper = target != nullptr ? target->Looper() : nullptr;
    for (int i = 1; i <= total; i++) {
        if (i == first)
            continue;
        BString address(NSF_ADDRESS_PREFIX);
        address << path << '?' << int32(i);
        BMessage entry(B_PLUGIN_NEW_ENTRY);
        entry.AddString("FileName", address);
        if (i < first)
            entry.AddInt32("SongId", info->song_id);
        if (looper != nullptr)
            looper->PostMessage(&entry, target, nullptr);
    }
    nsf_free(&nsf);
    return true;
}

// ---------------------------------------------------------------------------
// Playback

bool ChiplarkPlugin::InitPlaying(const char *path, PlayerInfoStruct *info) {
    LoadOptions();
    nsf_free(&song);
    delete[] sample_buffer;
    sample_buffer = nullptr;
    frame_bytes = samples_per_frame = byte_shift = 0;
    if (path == nullptr || info == nullptr)
        return false;

    BString text(path);
    int32_t track;
    if (has_address_prefix(text)) {
        BString file, number;
        if (!split_address(text, &file, &number))
            return false;
        song = nsf_load(file.String(), nullptr, 0);
        // The core counts songs in 32 bits; a number beyond that range is
        // pinned to it, and nsf_playtrack then limits it to the song count.
        long n = song_number(number);
        track = int32_t(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
    } else {
        song = nsf_load(path, nullptr, 0);
        track = song != nullptr ? song->first_song : 0;
    }
    if (song == nullptr)
        return false;

    // One consistent reading of the record: the configuration window may
    // change it from its own thread at any moment.
    const int32_t rate = opt_get(options->rate);
    const int32_t bits = opt_get(options->bits);
    const int32_t channels = opt_get(options->channels);
    const int32_t filter = opt_get(options->filter);

    if (!nsf_playtrack(song, track, rate, bits)) {
        song = nullptr;   // nsf_playtrack has released the record
        return false;
    }
    for (int32_t group = 0; group < 6; group++)
        nsf_setchan(song, group, opt_get(options->enabled[group]));
    nsf_setfilter(song, filter);

    samples_per_frame = song->play_rate > 0 ? int32_t(uint32_t(rate) / uint32_t(song->play_rate)) : 0;
    byte_shift = channels + bits / 8 - 2;
    if (byte_shift < 0 || byte_shift > 2)
        byte_shift = bits == 8 ? 0 : 1;   // only mono 8 or 16 bits is ever rendered
    frame_bytes = samples_per_frame << byte_shift;
    sample_buffer = new uint8_t[size_t(2) * size_t(frame_bytes)];

    info->info_code = 3;
    info->sample_bits = bits;
    info->sample_rate = rate;
    info->stereo = channels == 2;
    info->unsigned_samples = bits == 8;
    return true;
}

int32 ChiplarkPlugin::GetAudio(char **out, int) {
    if (out != nullptr)
        *out = reinterpret_cast<char *>(sample_buffer);
    if (song == nullptr || sample_buffer == nullptr)
        return 0;
    nsf_frame(song);
    song->render(sample_buffer, frame_bytes >> byte_shift);
    return samples_per_frame << byte_shift;
}

// ---------------------------------------------------------------------------
// Options

// The options file's path; false when no settings folder can be found.
static bool options_path(BPath *path) {
    if (find_directory(B_USER_SETTINGS_DIRECTORY, path, true) != B_OK)
        return false;
    return path->Append(kOptionsName) == B_OK;
}

void ChiplarkPlugin::SetDefaultOptions() {
    opt_set(options->rate, 44100);
    opt_set(options->bits, 16);
    opt_set(options->channels, 1);
    opt_set(options->filter, 0);
    for (uint8_t &flag : options->enabled)
        opt_set(flag, uint8_t(1));
}

void ChiplarkPlugin::LoadOptions() {
    BPath path;
    if (!options_path(&path)) {
        SetDefaultOptions();
        return;
    }
    uint8_t bytes[6] = {};
    ssize_t got = 0;
    {
        BFile file(path.Path(), B_READ_ONLY);
        if (file.InitCheck() == B_OK)
            got = file.Read(bytes, sizeof bytes);
    }
    if (got < ssize_t(sizeof bytes) || std::memcmp(bytes, kOptionsMagic, 4) != 0) {
        // No valid file: write the default one (over whatever is there,
        // without emptying it first) and use the defaults.
        BFile file(path.Path(), B_WRITE_ONLY | B_CREATE_FILE);
        if (file.InitCheck() == B_OK) {
            const uint8_t defaults[6] = {'L', 'A', 'R', 'K', kDefaultFormatByte, kDefaultChannelByte};
            file.Write(defaults, sizeof defaults);
        }
        SetDefaultOptions();
        return;
    }
    const uint8_t format = bytes[4];
    const uint8_t groups = bytes[5];
    opt_set(options->rate, kRateForCode[format >> 6]);
    opt_set(options->bits, (format & 0x20) ? 16 : 8);
    // Bits 4-3 as one number: 2 low pass, 1 weighted; 0 and 3 no filter.
    const int32_t filter_bits = (format >> 3) & 3;
    opt_set(options->filter, filter_bits == 2 ? 1 : filter_bits == 1 ? 2 : 0);
    for (int i = 0; i < 6; i++)
        opt_set(options->enabled[i], uint8_t((groups >> (7 - i)) & 1));
}

void ChiplarkPlugin::SaveOptions() {
    if (options == nullptr)
        return;
    BPath path;
    if (!options_path(&path))
        return;
    uint8_t format = 0;
    switch (opt_get(options->rate)) {
    case 11025: format = 0 << 6; break;
    case 22050: format = 1 << 6; break;
    case 48000: format = 3 << 6; break;
    default: format = 2 << 6; break;   // 44100, and any rate not offered
    }
    if (opt_get(options->bits) == 16)
        format |= 0x20;
    const int32_t filter = opt_get(options->filter);
    if (filter == 1)
        format |= 0x10;
    else if (filter == 2)
        format |= 0x08;
    uint8_t groups = 0;
    for (int i = 0; i < 6; i++)
        if (opt_get(options->enabled[i]) == 1)
            groups |= uint8_t(1u << (7 - i));

    BFile file(path.Path(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
    if (file.InitCheck() != B_OK)
        return;
    const uint8_t bytes[6] = {'L', 'A', 'R', 'K', format, groups};
    file.Write(bytes, sizeof bytes);
}
