// nsfe: NSFe files and the NSFe-style metadata chunks after an NSF2 program.
//
// Both share one chunk walker and one reader for the optional lower-case
// chunks; NSFe adds the capital chunks that describe the program (INFO,
// DATA, BANK, RATE, NSF2) and is turned into the equivalent NSF image, so
// that the add-on, which reads NSF alone, can play it unchanged.
#include "songs/nsfe.h"

#include <cstring>

namespace songs {

// Play periods in microseconds that NSF rips write for the two consoles
// (60.0988 Hz NTSC and 50.0070 Hz PAL frame rates); used when an NSFe file
// has no RATE chunk.
static constexpr uint16_t NTSC_PERIOD_US = 16639;
static constexpr uint16_t PAL_PERIOD_US = 19997;

static uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
static int32_t le32s(const uint8_t *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

namespace {

struct Chunk {
    char name[5] = {};
    const uint8_t *data = nullptr;
    size_t size = 0;
};

// What the optional chunks say, per track (0-based) where it applies.
struct Metadata {
    bool have_auth = false;
    std::string auth[4];  // game title, artist, copyright, ripper
    std::string text;
    std::vector<std::string> titles, authors;
    std::vector<int64_t> times, fades;
    std::vector<uint8_t> playlist;
    bool have_playlist = false;
    std::vector<uint8_t> effects;
    bool have_region = false;
    uint8_t region_bits = 0;  // bit 0 NTSC, bit 1 PAL, bit 2 Dendy
};

}  // namespace

// Splits [data, data+size) into chunks up to NEND or the end; false with
// *error when a chunk header is cut short or a length runs past the end.
template <typename Visit>
static bool walk_chunks(const uint8_t *data, size_t size, std::string *error, Visit visit) {
    size_t pos = 0;
    while (pos < size) {
        if (size - pos < 8) {
            *error = "a chunk header is cut short at byte " + std::to_string(pos);
            return false;
        }
        Chunk c;
        uint32_t length = static_cast<uint32_t>(le32s(data + pos));
        std::memcpy(c.name, data + pos + 4, 4);
        for (int i = 0; i < 4; i++)
            if (static_cast<unsigned char>(c.name[i]) < 0x20 || static_cast<unsigned char>(c.name[i]) > 0x7E)
                c.name[i] = '?';
        pos += 8;
        if (length > size - pos) {
            *error = std::string("chunk '") + c.name + "' of " + std::to_string(length) +
                     " bytes runs past the end of the file";
            return false;
        }
        c.data = data + pos;
        c.size = length;
        pos += length;
        if (std::strcmp(c.name, "NEND") == 0)
            return true;
        if (!visit(c))
            return false;
    }
    return true;
}

// NUL-terminated strings packed one after another; a last string without
// its terminator ends at the chunk's end.
static std::vector<std::string> strings_of(const Chunk &c) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < c.size) {
        const uint8_t *start = c.data + pos;
        const void *nul = std::memchr(start, 0, c.size - pos);
        size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - start) : c.size - pos;
        out.emplace_back(reinterpret_cast<const char *>(start), len);
        pos += len + 1;
    }
    return out;
}

static std::vector<int64_t> millis_of(const Chunk &c) {
    std::vector<int64_t> out;
    for (size_t pos = 0; pos + 4 <= c.size; pos += 4)
        out.push_back(le32s(c.data + pos));
    return out;
}

// Reads one optional chunk; answers whether the name was one of ours.
static bool read_optional(const Chunk &c, Metadata *m) {
    std::string name = c.name;
    if (name == "auth") {
        std::vector<std::string> s = strings_of(c);
        m->have_auth = true;
        for (size_t i = 0; i < 4 && i < s.size(); i++)
            m->auth[i] = s[i];
    } else if (name == "text") {
        std::vector<std::string> s = strings_of(c);
        m->text = s.empty() ? std::string() : s[0];
    } else if (name == "tlbl") {
        m->titles = strings_of(c);
    } else if (name == "taut") {
        m->authors = strings_of(c);
    } else if (name == "time") {
        m->times = millis_of(c);
    } else if (name == "fade") {
        m->fades = millis_of(c);
    } else if (name == "plst") {
        m->playlist.assign(c.data, c.data + c.size);
        m->have_playlist = true;
    } else if (name == "psfx") {
        m->effects.assign(c.data, c.data + c.size);
    } else if (name == "regn") {
        if (c.size >= 1) {
            m->have_region = true;
            m->region_bits = c.data[0];
        }
    } else {
        return false;
    }
    return true;
}

static bool is_capital(const Chunk &c) { return c.name[0] >= 'A' && c.name[0] <= 'Z'; }

// Puts the metadata into info: the file's texts, and the song list
// (plst order, or every track) with titles, authors, times and fades.
static void apply_metadata(const Metadata &m, Source source, FileInfo *info) {
    if (m.have_auth) {
        info->title = m.auth[0];
        info->artist = m.auth[1];
        info->copyright = m.auth[2];
        info->ripper = m.auth[3];
        info->text_source = source;
    }
    if (!m.text.empty())
        info->text = m.text;
    if (m.have_region) {
        bool ntsc = (m.region_bits & 1) != 0, pal = (m.region_bits & 2) != 0;
        if (ntsc && pal)
            info->region = Region::Dual;
        else if (pal)
            info->region = Region::Pal;
        else if (ntsc)
            info->region = Region::Ntsc;
    }

    std::vector<int32_t> order;
    if (m.have_playlist) {
        for (size_t i = 0; i < m.playlist.size(); i++) {
            int32_t number = m.playlist[i] + 1;
            if (number > info->song_count)
                info->warnings.push_back("plst entry " + std::to_string(i + 1) + " names song " +
                                         std::to_string(number) + ", which does not exist (skipped)");
            else
                order.push_back(number);
        }
    }
    if (order.empty())
        for (int32_t n = 1; n <= info->song_count; n++)
            order.push_back(n);

    std::vector<Song> list;
    for (int32_t number : order) {
        size_t t = static_cast<size_t>(number - 1);
        Song s;
        if (const Song *old = info->song(number))
            s = *old;
        s.number = number;
        if (t < m.titles.size() && !m.titles[t].empty()) {
            s.title = m.titles[t];
            s.title_source = source;
        }
        if (t < m.authors.size() && !m.authors[t].empty())
            s.author = m.authors[t];
        if (t < m.times.size() && m.times[t] >= 0) {
            s.length_ms = m.times[t];
            s.length_source = source;
        }
        if (t < m.fades.size() && m.fades[t] >= 0) {
            s.fade_ms = m.fades[t];
            s.fade_source = source;
        }
        for (uint8_t e : m.effects)
            if (e + 1 == number)
                s.sound_effect = true;
        list.push_back(std::move(s));
    }
    info->songs = std::move(list);
}

bool is_nsfe(const uint8_t *data, size_t size) {
    return size >= 4 && data[0] == 'N' && data[1] == 'S' && data[2] == 'F' && data[3] == 'E';
}

// Copies a text into a 32-byte NSF header field, keeping a terminator.
static void put_text(uint8_t *field, const std::string &text) {
    size_t n = text.size() < 31 ? text.size() : 31;
    std::memcpy(field, text.data(), n);
}

bool read_nsfe(const uint8_t *data, size_t size, FileInfo *out, std::string *error) {
    if (!is_nsfe(data, size)) {
        *error = "not an NSFe file";
        return false;
    }
    FileInfo info;
    info.format = Format::Nsfe;
    Metadata meta;
    const uint8_t *info_chunk = nullptr, *bank = nullptr, *rate = nullptr;
    size_t info_size = 0, bank_size = 0, rate_size = 0;
    const uint8_t *program = nullptr;
    size_t program_size = 0;
    bool have_data = false;

    bool walked = walk_chunks(data + 4, size - 4, error, [&](const Chunk &c) {
        std::string name = c.name;
        if (name == "INFO") {
            info_chunk = c.data;
            info_size = c.size;
        } else if (name == "DATA") {
            program = c.data;
            program_size = c.size;
            have_data = true;
        } else if (name == "BANK") {
            bank = c.data;
            bank_size = c.size;
        } else if (name == "RATE") {
            rate = c.data;
            rate_size = c.size;
        } else if (name == "NSF2") {
            if (c.size >= 1)
                info.nsf2_flags = c.data[0];
        } else if (!read_optional(c, &meta) && is_capital(c)) {
            *error = std::string("unknown chunk '") + c.name + "' that playback would need";
            return false;
        }
        return true;
    });
    if (!walked)
        return false;
    if (info_chunk == nullptr) {
        *error = "no INFO chunk";
        return false;
    }
    // INFO: load, init, play addresses, region, chip, song count, and an
    // optional 0-based start song.
    if (info_size < 9) {
        *error = "INFO chunk of " + std::to_string(info_size) + " bytes is too short (at least 9)";
        return false;
    }
    if (!have_data) {
        *error = "no DATA chunk";
        return false;
    }
    info.load_address = le16(info_chunk);
    info.init_address = le16(info_chunk + 2);
    info.play_address = le16(info_chunk + 4);
    info.region_flags = info_chunk[6];
    info.chip = info_chunk[7];
    info.song_count = info_chunk[8];
    info.start_song = (info_size >= 10 ? info_chunk[9] : 0) + 1;
    if (info.song_count == 0) {
        *error = "the file holds no songs";
        return false;
    }
    if (info.start_song > info.song_count)
        info.start_song = 1;
    for (size_t i = 0; i < 8 && i < bank_size; i++)
        info.initial_banks[i] = bank[i];
    info.ntsc_period_us = rate_size >= 2 ? le16(rate) : NTSC_PERIOD_US;
    info.pal_period_us = rate_size >= 4 ? le16(rate + 2) : PAL_PERIOD_US;
    info.region = (info.region_flags & 2) ? Region::Dual : (info.region_flags & 1) ? Region::Pal : Region::Ntsc;
    bool pal = (info.region_flags & 1) != 0;
    uint16_t period = pal ? info.pal_period_us : info.ntsc_period_us;
    info.play_rate_hz = period ? 1000000 / period : (pal ? 50 : 60);
    info.program_length = static_cast<int64_t>(program_size);
    for (int32_t n = 1; n <= info.song_count; n++) {
        Song s;
        s.number = n;
        info.songs.push_back(s);
    }
    apply_metadata(meta, Source::Nsfe, &info);

    // The equivalent NSF: the 128-byte header, then DATA as the program.
    std::vector<uint8_t> &img = info.nsf_image;
    img.assign(128, 0);
    std::memcpy(img.data(), "NESM\x1A", 5);
    img[0x05] = info.nsf2_flags ? 2 : 1;
    img[0x06] = static_cast<uint8_t>(info.song_count);
    img[0x07] = static_cast<uint8_t>(info.start_song);
    std::memcpy(&img[0x08], info_chunk, 6);  // load, init, play
    put_text(&img[0x0E], info.title);
    put_text(&img[0x2E], info.artist);
    put_text(&img[0x4E], info.copyright);
    img[0x6E] = static_cast<uint8_t>(info.ntsc_period_us);
    img[0x6F] = static_cast<uint8_t>(info.ntsc_period_us >> 8);
    std::memcpy(&img[0x70], info.initial_banks, 8);
    img[0x78] = static_cast<uint8_t>(info.pal_period_us);
    img[0x79] = static_cast<uint8_t>(info.pal_period_us >> 8);
    img[0x7A] = info.region_flags;
    img[0x7B] = info.chip;
    if (info.nsf2_flags) {
        img[0x7C] = info.nsf2_flags;
        img[0x7D] = static_cast<uint8_t>(program_size);
        img[0x7E] = static_cast<uint8_t>(program_size >> 8);
        img[0x7F] = static_cast<uint8_t>(program_size >> 16);
    }
    img.insert(img.end(), program, program + program_size);
    *out = std::move(info);
    return true;
}

bool read_nsf2_metadata(const uint8_t *data, size_t size, FileInfo *info, std::string *error) {
    Metadata meta;
    bool walked = walk_chunks(data, size, error, [&](const Chunk &c) {
        // The chunks that describe an NSFe program mean nothing after an
        // NSF2 header, which already describes it: skipped.
        static constexpr const char *PROGRAM_CHUNKS[] = {"INFO", "DATA", "BANK", "RATE", "NSF2"};
        for (const char *name : PROGRAM_CHUNKS)
            if (std::strcmp(c.name, name) == 0)
                return true;
        if (!read_optional(c, &meta) && is_capital(c)) {
            *error = std::string("unknown chunk '") + c.name + "' in the metadata";
            return false;
        }
        return true;
    });
    if (!walked)
        return false;
    apply_metadata(meta, Source::Nsf2, info);
    return true;
}

}  // namespace songs
