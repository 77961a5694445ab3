// nsf_builder: in-memory NSF images, a small 6502 assembler and a song
// player for tests (see nsf_builder.h).
#include "nsf_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace nsftest {

// Builds NSF images byte by byte, assembles the 6502 code that goes into them and runs the result
// through the core. Code flows from Asm::bytes() through simple_song() or build_nsf() into an
// image, which SongPlayer loads, starts and then steps frame by frame. Labels are resolved only
// when bytes() is called, so code can refer forward. SongPlayer needs a successful start() before
// its frames hold sound. temp_dir() hands out one folder, made on first use and removed at exit.
static void put16(std::vector<uint8_t> &out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Keeps at most 32 bytes and writes no terminator; a shorter text ends up zero-padded because
// build_nsf() starts from a zeroed header.
static void put_text(std::vector<uint8_t> &out, size_t at, const std::string &text) {
    std::memcpy(out.data() + at, text.data(), std::min<size_t>(text.size(), 32));
}

std::vector<uint8_t> build_nsf(const NsfHeader &h, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> out(NSF_HEADER_SIZE, 0);
    const uint8_t signature[5] = {'N', 'E', 'S', 'M', 0x1A};
    std::memcpy(out.data(), signature, 5);
    out[0x05] = h.format_version;
    out[0x06] = h.song_total;
    out[0x07] = h.first_song;
    put16(out, 0x08, h.load_address);
    put16(out, 0x0A, h.init_address);
    put16(out, 0x0C, h.play_address);
    put_text(out, 0x0E, h.title);
    put_text(out, 0x2E, h.author);
    put_text(out, 0x4E, h.rights);
    put16(out, 0x6E, h.ntsc_period);
    std::copy(h.initial_banks.begin(), h.initial_banks.end(), out.begin() + 0x70);
    put16(out, 0x78, h.pal_period);
    out[0x7A] = h.region_flags;
    out[0x7B] = h.expansion_chip;
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> simple_song(NsfHeader header, const std::vector<uint8_t> &init_code,
                                 const std::vector<uint8_t> &play_code) {
    std::vector<uint8_t> data(init_code);
    data.push_back(0x60);  // RTS
    header.load_address = 0x8000;
    header.init_address = 0x8000;
    // Taken after the RTS is added and before the play code, so it points just past init: the
    // 20-byte init of "square" gives 0x8015.
    header.play_address = static_cast<uint16_t>(0x8000 + data.size());
    data.insert(data.end(), play_code.begin(), play_code.end());
    data.push_back(0x60);
    return build_nsf(header, data);
}

// Play routine of the sample songs: counts frames in zero page $00.
static std::vector<uint8_t> count_frames() { return Asm(0).inc_zp(0x00).bytes(); }

std::vector<std::pair<std::string, std::vector<uint8_t>>> sample_songs() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> songs;
    // Reused by the songs made with simple_song(), so each chip song must set its own title and
    // chip. simple_song() takes a copy, so the addresses it fills in do not leak back.
    NsfHeader h;

    // Square 1 at full constant volume, timer $0FD (about 440 Hz).
    Asm square;
    square.lda_imm(0x0F)
        .sta_abs(0x4015)
        .lda_imm(0xBF)
        .sta_abs(0x4000)
        .lda_imm(0xFD)
        .sta_abs(0x4002)
        .lda_imm(0x00)
        .sta_abs(0x4003);
    h.title = "square";
    songs.emplace_back("square", simple_song(h, square.bytes(), count_frames()));

    // Three banks: code in bank 0, the timer value in banks 1 and 2; init
    // maps bank 2 into $9000 and plays the byte it finds there.
    {
        NsfHeader b;
        b.title = "banked";
        b.song_total = 2;
        b.initial_banks = {0, 1, 2, 3, 4, 5, 6, 7};
        Asm code(0x8000);
        code.lda_imm(0x02)
            .sta_abs(0x5FF9)
            .lda_imm(0x0F)
            .sta_abs(0x4015)
            .lda_imm(0xBF)
            .sta_abs(0x4000)
            .lda_abs(0x9000)
            .sta_abs(0x4002)
            .lda_imm(0x00)
            .sta_abs(0x4003)
            .rts();
        b.play_address = code.here();
        code.inc_zp(0x00).rts();
        std::vector<uint8_t> data = code.bytes();
        data.resize(3 * 0x1000, 0);
        // $9000 starts out on bank 1, so the timer byte that init reads tells whether the switch
        // took effect: 0x80 if it did, 0x40 if not.
        data[0x1000] = 0x40;
        data[0x2000] = 0x80;
        songs.emplace_back("banked", build_nsf(b, data));
    }

    // VRC6 pulse 1: volume 15, duty 3, period $100.
    Asm vrc6;
    vrc6.lda_imm(0x3F).sta_abs(0x9000).lda_imm(0x00).sta_abs(0x9001).lda_imm(0x81).sta_abs(0x9002);
    h.title = "vrc6";
    h.expansion_chip = 1;
    songs.emplace_back("vrc6", simple_song(h, vrc6.bytes(), count_frames()));

    // VRC7 channel 0: built-in instrument 1 at full volume, keyed on.
    Asm vrc7;
    // The register number goes to $9010 and its value to $9030, with NOPs giving the chip time
    // between writes. Register 0x20 comes last, so the note is keyed on once instrument and pitch
    // are set.
    for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x30, 0x10}, {0x10, 0x80}, {0x20, 0x1C}})
        vrc7.lda_imm(reg).sta_abs(0x9010).nop().nop().lda_imm(value).sta_abs(0x9030).nop().nop();
    h.title = "vrc7";
    h.expansion_chip = 2;
    songs.emplace_back("vrc7", simple_song(h, vrc7.bytes(), count_frames()));

    // FDS: a rising 64-step wave table, master volume, envelope off, pitch.
    Asm fds;
    // X runs from 0 to 63 and is both index and sample value; the compare follows INX, so the loop
    // leaves at 0x40 after 64 writes. $4089 opens the table for writing before the loop and closes
    // it after.
    fds.lda_imm(0x80)
        .sta_abs(0x4089)
        .ldx_imm(0x00)
        .label("wave")
        .txa()
        .sta_absx(0x4040)
        .inx()
        .txa()
        .cmp_imm(0x40)
        .bne("wave")
        .lda_imm(0x00)
        .sta_abs(0x4089)
        .lda_imm(0xBF)
        .sta_abs(0x4080)
        .lda_imm(0x00)
        .sta_abs(0x4082)
        .lda_imm(0x02)
        .sta_abs(0x4083);
    h.title = "fds";
    h.expansion_chip = 4;
    songs.emplace_back("fds", simple_song(h, fds.bytes(), count_frames()));

    // MMC5 pulse 1, set up like the APU's square 1.
    Asm mmc5;
    mmc5.lda_imm(0x01)
        .sta_abs(0x5015)
        .lda_imm(0xBF)
        .sta_abs(0x5000)
        .lda_imm(0xFD)
        .sta_abs(0x5002)
        .lda_imm(0x00)
        .sta_abs(0x5003);
    h.title = "mmc5";
    h.expansion_chip = 8;
    songs.emplace_back("mmc5", simple_song(h, mmc5.bytes(), count_frames()));
    return songs;
}

// ------------------------------------------------------------------ Asm

Asm &Asm::byte(std::initializer_list<uint8_t> values) {
    code_.insert(code_.end(), values.begin(), values.end());
    return *this;
}

Asm &Asm::op0(uint8_t op) {
    code_.push_back(op);
    return *this;
}

Asm &Asm::op1(uint8_t op, uint8_t v) {
    code_.push_back(op);
    code_.push_back(v);
    return *this;
}

Asm &Asm::op2(uint8_t op, uint16_t v) {
    code_.push_back(op);
    code_.push_back(static_cast<uint8_t>(v & 0xFF));
    code_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}

Asm &Asm::label(const std::string &name) {
    if (labels_.count(name))
        ADD_FAILURE() << "label defined twice: " << name;
    labels_[name] = here();
    return *this;
}

Asm &Asm::branch(uint8_t op, const std::string &name) {
    code_.push_back(op);
    // The offset is noted after the opcode, so it points at the operand. The zero that follows
    // holds its place, so later addresses come out right.
    fixups_.push_back({code_.size(), name, true});
    code_.push_back(0);
    return *this;
}

Asm &Asm::jmp(const std::string &name) {
    code_.push_back(0x4C);
    fixups_.push_back({code_.size(), name, false});
    code_.push_back(0);
    code_.push_back(0);
    return *this;
}

Asm &Asm::delay(int32_t cycles) {
    if (cycles < 2) {
        ADD_FAILURE() << "delay needs at least 2 cycles, got " << cycles;
        return *this;
    }
    // LDX #k; DEX; BNE back: 2 + 2k + 3(k - 1) + 2 = 5k + 1 cycles, as long
    // as the branch stays within its page (a crossing costs one more).
    while (cycles >= 7) {
        uint16_t start = here();
        // The taken branch costs a cycle more if DEX and the byte after BNE lie in different
        // pages. At start 0x80FC these are 0x80FE and 0x8101, so a NOP shifts the loop along. This
        // works only when the origin is the address where the code will run.
        if (((start + 2) >> 8) != ((start + 5) >> 8)) {
            nop();
            cycles -= 2;
            continue;
        }
        int32_t k = std::min<int32_t>((cycles - 1) / 5, 255);
        int32_t rest = cycles - (5 * k + 1);
        // No instruction takes one cycle, so one loop pass is given back: 12 cycles would be k = 2
        // with 1 over, and become k = 1 with 6 over.
        if (rest == 1) {
            k -= 1;
            rest += 5;
        }
        // Happens for 7 cycles, which the code below fills as 2 + 2 + 3.
        if (k < 1)
            break;
        // 0xFD is -3, from the byte after BNE back to DEX.
        ldx_imm(static_cast<uint8_t>(k)).dex().byte({0xD0, 0xFD});
        cycles = rest;
    }
    while (cycles > 3 || cycles == 2) {
        nop();
        cycles -= 2;
    }
    if (cycles == 3)
        byte({0x24, 0x00});  // BIT $00: 3 cycles, touches only the flags
    return *this;
}

std::vector<uint8_t> Asm::bytes() const {
    // Patches a copy, so code_ keeps its placeholders and bytes() can be called again after more
    // code is added.
    std::vector<uint8_t> out(code_);
    for (const Fixup &f : fixups_) {
        auto it = labels_.find(f.name);
        if (it == labels_.end()) {
            ADD_FAILURE() << "undefined label: " << f.name;
            continue;
        }
        if (f.relative) {
            // Branches count from the byte after the operand. In "fds" the operand is at 0x8010
            // and "wave" at 0x8007, so the offset is 0x8007 - 0x8011 = -10, stored as 0xF6.
            int32_t next = origin_ + static_cast<int32_t>(f.at) + 1;
            int32_t offset = it->second - next;
            if (offset < -128 || offset > 127)
                ADD_FAILURE() << "branch out of reach: " << f.name;
            out[f.at] = static_cast<uint8_t>(offset & 0xFF);
        } else {
            out[f.at] = static_cast<uint8_t>(it->second & 0xFF);
            out[f.at + 1] = static_cast<uint8_t>(it->second >> 8);
        }
    }
    return out;
}

// ----------------------------------------------------------- SongPlayer

SongPlayer::SongPlayer(const std::vector<uint8_t> &image) {
    static bool cpu_ready = false;
    if (!cpu_ready) {
        nsf_init();
        cpu_ready = true;
    }
    nsf_ = nsf_load(nullptr, image.data(), static_cast<int32_t>(image.size()));
}

SongPlayer::~SongPlayer() { nsf_free(&nsf_); }

bool SongPlayer::start(int32_t track, int32_t rate, int32_t bits, int32_t filter) {
    if (nsf_ == nullptr)
        return false;
    if (!nsf_playtrack(nsf_, track, rate, bits)) {
        // With the pointer dropped, frame() no longer calls the core and a later start() fails at
        // once.
        nsf_ = nullptr;
        return false;
    }
    for (int32_t chan = 0; chan < 6; chan++)
        nsf_setchan(nsf_, chan, 1);
    nsf_setfilter(nsf_, filter);
    // Whole samples only: 44100 / 60 = 735. Until the first successful start this is 0 and frame()
    // returns an empty vector.
    frame_samples_ = rate / nsf_->play_rate;
    return true;
}

std::vector<int16_t> SongPlayer::frame() {
    std::vector<int16_t> pcm(static_cast<size_t>(frame_samples_), 0);
    if (nsf_ == nullptr || nsf_->render == nullptr)
        return pcm;
    last_cycles_ = nsf_frame(nsf_);
    nsf_->render(pcm.data(), frame_samples_);
    return pcm;
}

std::vector<uint8_t> SongPlayer::frame8() {
    // 0x80 is the midpoint of unsigned 8-bit sound, so an unrendered frame is silent.
    std::vector<uint8_t> pcm(static_cast<size_t>(frame_samples_), 0x80);
    if (nsf_ == nullptr || nsf_->render == nullptr)
        return pcm;
    last_cycles_ = nsf_frame(nsf_);
    nsf_->render(pcm.data(), frame_samples_);
    return pcm;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose() comes first so the file is closed even after a short write. Buffered bytes can
    // still fail to reach the disk at that point, so its result counts too.
    return std::fclose(f) == 0 && ok;
}

// The folder goes when the test program ends. Only the process that made
// it removes it: rows that render in forked children must not take it from
// under their parent when they exit.
static std::string g_temp_dir;
static pid_t g_temp_owner = 0;

static void remove_temp_dir() {
    if (!g_temp_dir.empty() && g_temp_owner == getpid()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_temp_dir, ignored);
    }
}

std::string temp_dir() {
    if (g_temp_dir.empty()) {
        char pattern[] = "/tmp/chiplark-test-XXXXXX";
        const char *made = mkdtemp(pattern);
        // The fallback is not remembered, so /tmp itself is not removed at exit and the next call
        // tries again.
        if (made == nullptr)
            return "/tmp";
        g_temp_dir = made;
        g_temp_owner = getpid();
        // Registered after g_temp_dir was constructed, so at exit the handler runs before that
        // string is destroyed.
        std::atexit(remove_temp_dir);
    }
    return g_temp_dir;
}

}  // namespace nsftest
