// ChiplarkPlugin: file recognition, song addresses and titles, playback one
// frame per GetAudio, and the options record with its six-byte file.
//
// Song addresses are read with song_address's lenient number reading (as
// strtol reads decimal text). The options file's layout and the meaning of
// its bytes live in option_tables.h; a file without the magic, or too short
// to hold both option bytes, is not a valid options file: LoadOptions writes
// the default file over it.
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
#include <string>

#include "plugin/option_tables.h"
#include "plugin/song_address.h"

// The host's title field takes at most this many bytes, terminator included.
static constexpr size_t kTitleBytes = B_PLUGIN_TITLE_MAX;

ChiplarkPlugin::ChiplarkPlugin(PluginConstructorStruct *)
    : song(nullptr), options(new opstate_t{}), sample_buffer(nullptr), frame_bytes(0), samples_per_frame(0),
      byte_shift(0) {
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
    const std::string_view text = path != nullptr ? path : "";
    if (!song_address_has_prefix(text))
        return IsNsf(path);
    std::string file;
    if (!song_address_split(text, &file, nullptr))
        return false;
    return IsNsf(file.c_str());
}

bool ChiplarkPlugin::GetSongInfo(const char *path, PlayerInfoStruct *info) {
    if (path == nullptr || info == nullptr)
        return false;
    const std::string_view text = path;

    if (song_address_has_prefix(text)) {
        std::string file, number;
        if (!song_address_split(text, &file, &number))
            return false;
        nsffile_t *nsf = nsf_load(file.c_str(), nullptr, 0);
        if (nsf == nullptr)
            return false;
        BString title = title_text(nsf);
        int total = nsf->song_total;
        bool ok = true;
        if (total <= 1) {
            std::snprintf(info->title, kTitleBytes, "%s", title.String());
        } else {
            long n = song_address_lenient_number(number);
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
        BMessage entry(B_PLUGIN_NEW_ENTRY);
        entry.AddString("FileName", song_address_make(text, i).c_str());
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

    const std::string_view text = path;
    int32_t track;
    if (song_address_has_prefix(text)) {
        std::string file, number;
        if (!song_address_split(text, &file, &number))
            return false;
        song = nsf_load(file.c_str(), nullptr, 0);
        // The core counts songs in 32 bits; a number beyond that range is
        // pinned to it, and nsf_playtrack then limits it to the song count.
        long n = song_address_lenient_number(number);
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
        song = nullptr;  // nsf_playtrack has released the record
        return false;
    }
    for (const option_channel &group : kOptionChannels)
        nsf_setchan(song, group.index, opt_get(options->enabled[group.index]));
    nsf_setfilter(song, filter);

    samples_per_frame = song->play_rate > 0 ? int32_t(uint32_t(rate) / uint32_t(song->play_rate)) : 0;
    byte_shift = channels + bits / 8 - 2;
    if (byte_shift < 0 || byte_shift > 2)
        byte_shift = bits == 8 ? 0 : 1;  // only mono 8 or 16 bits is ever rendered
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
    return path->Append(kOptionsFileName) == B_OK;
}

// The record's fields, one by one through the accessors.
static void store_record(opstate_t *options, const option_values &values) {
    opt_set(options->rate, values.rate);
    opt_set(options->bits, values.bits);
    opt_set(options->filter, values.filter);
    for (const option_channel &group : kOptionChannels)
        opt_set(options->enabled[group.index], values.enabled[size_t(group.index)]);
}

void ChiplarkPlugin::SetDefaultOptions() {
    store_record(options, kDefaultOptions);
    opt_set(options->channels, 1);
}

void ChiplarkPlugin::LoadOptions() {
    BPath path;
    if (!options_path(&path)) {
        SetDefaultOptions();
        return;
    }
    uint8_t bytes[kOptionsFileBytes] = {};
    ssize_t got = 0;
    {
        BFile file(path.Path(), B_READ_ONLY);
        if (file.InitCheck() == B_OK)
            got = file.Read(bytes, sizeof bytes);
    }
    option_values values;
    if (got < 0 || !option_file_read(bytes, size_t(got), &values)) {
        // No valid file: write the default one (over whatever is there,
        // without emptying it first) and use the defaults.
        BFile file(path.Path(), B_WRITE_ONLY | B_CREATE_FILE);
        if (file.InitCheck() == B_OK) {
            const std::array<uint8_t, kOptionsFileBytes> defaults = option_file_image(kDefaultOptions);
            file.Write(defaults.data(), defaults.size());
        }
        SetDefaultOptions();
        return;
    }
    store_record(options, values);
}

void ChiplarkPlugin::SaveOptions() {
    if (options == nullptr)
        return;
    BPath path;
    if (!options_path(&path))
        return;
    option_values values{opt_get(options->rate), opt_get(options->bits), opt_get(options->filter), {}};
    for (const option_channel &group : kOptionChannels)
        values.enabled[size_t(group.index)] = opt_get(options->enabled[group.index]);

    BFile file(path.Path(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
    if (file.InitCheck() != B_OK)
        return;
    const std::array<uint8_t, kOptionsFileBytes> bytes = option_file_image(values);
    file.Write(bytes.data(), bytes.size());
}
