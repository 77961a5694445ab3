// nsf_builder: test helpers that make NSF images in memory and play them.
//
//   NsfHeader h;                       // one song at $8000, 60 Hz, no chip
//   Asm init(0x8000);                  // the init routine, assembled at $8000
//   init.lda_imm(0x0F).sta_abs(0x4015).rts();
//   auto image = build_nsf(h, init.bytes());
//   SongPlayer p(image);  p.start();   // nsf_playtrack, all channels, filter 0
//   std::vector<int16_t> pcm = p.frame();  // one nsf_frame + one rendered frame
//
// simple_song() lays out an init routine at $8000 and a play routine behind
// it. Asm is a small 6502 assembler with labels and a cycle-exact delay().
// sample_songs() gives a handful of complete tunes (one per expansion chip,
// bank switching, plain square), used as fuzz seeds and smoke fixtures.
// Everything here is for single-threaded tests: the core is single-instance.
#ifndef CHIPLARK_TESTS_NSF_BUILDER_H
#define CHIPLARK_TESTS_NSF_BUILDER_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "nsf/nsf.h"

namespace nsftest {

// The header fields of an NSF file; the defaults make a plain 60 Hz NTSC song.
struct NsfHeader {
    uint8_t format_version = 1;
    uint8_t song_total = 1;
    uint8_t first_song = 1;
    uint16_t load_address = 0x8000;
    uint16_t init_address = 0x8000;
    uint16_t play_address = 0x8000;
    std::string title = "chiplark test";  // at most 32 bytes are kept
    std::string author = "the chiplark developers";
    std::string rights = "";
    uint16_t ntsc_period = 16639;  // 1000000 / 16639 = 60 Hz
    std::array<uint8_t, 8> initial_banks{};
    uint16_t pal_period = 19997;  // 50 Hz
    uint8_t region_flags = 0;
    uint8_t expansion_chip = 0;
};

// The 128 header bytes followed by data (placed from load_address on).
std::vector<uint8_t> build_nsf(const NsfHeader &header, const std::vector<uint8_t> &data);

// A one-file song: init code at $8000, play code right behind it. Neither
// needs its own RTS; one is appended to each. header's load, init and play
// addresses are overwritten.
std::vector<uint8_t> simple_song(NsfHeader header, const std::vector<uint8_t> &init_code,
                                 const std::vector<uint8_t> &play_code);

// Named complete tunes: "square", "banked", "vrc6", "vrc7", "fds", "mmc5".
std::vector<std::pair<std::string, std::vector<uint8_t>>> sample_songs();

// A tiny 6502 assembler. Addresses are absolute; branches take labels,
// resolved by bytes(). Every method returns *this for chaining.
class Asm {
public:
    explicit Asm(uint16_t origin = 0x8000) : origin_(origin) {}

    Asm &byte(std::initializer_list<uint8_t> values);
    Asm &lda_imm(uint8_t v) { return op1(0xA9, v); }
    Asm &ldx_imm(uint8_t v) { return op1(0xA2, v); }
    Asm &ldy_imm(uint8_t v) { return op1(0xA0, v); }
    Asm &cmp_imm(uint8_t v) { return op1(0xC9, v); }
    Asm &adc_imm(uint8_t v) { return op1(0x69, v); }
    Asm &lda_zp(uint8_t a) { return op1(0xA5, a); }
    Asm &sta_zp(uint8_t a) { return op1(0x85, a); }
    Asm &inc_zp(uint8_t a) { return op1(0xE6, a); }
    Asm &stx_zp(uint8_t a) { return op1(0x86, a); }
    Asm &sty_zp(uint8_t a) { return op1(0x84, a); }
    Asm &ldx_zp(uint8_t a) { return op1(0xA6, a); }
    Asm &cpx_imm(uint8_t v) { return op1(0xE0, v); }
    Asm &lda_abs(uint16_t a) { return op2(0xAD, a); }
    Asm &ldx_abs(uint16_t a) { return op2(0xAE, a); }
    Asm &sta_abs(uint16_t a) { return op2(0x8D, a); }
    Asm &stx_abs(uint16_t a) { return op2(0x8E, a); }
    Asm &sty_abs(uint16_t a) { return op2(0x8C, a); }
    Asm &lda_absx(uint16_t a) { return op2(0xBD, a); }
    Asm &sta_absx(uint16_t a) { return op2(0x9D, a); }
    Asm &jsr(uint16_t a) { return op2(0x20, a); }
    Asm &jmp(uint16_t a) { return op2(0x4C, a); }
    Asm &inx() { return op0(0xE8); }
    Asm &iny() { return op0(0xC8); }
    Asm &dex() { return op0(0xCA); }
    Asm &dey() { return op0(0x88); }
    Asm &tax() { return op0(0xAA); }
    Asm &txa() { return op0(0x8A); }
    Asm &tsx() { return op0(0xBA); }
    Asm &pha() { return op0(0x48); }
    Asm &pla() { return op0(0x68); }
    Asm &clc() { return op0(0x18); }
    Asm &sec() { return op0(0x38); }
    Asm &nop() { return op0(0xEA); }
    Asm &rts() { return op0(0x60); }
    Asm &label(const std::string &name);
    Asm &bne(const std::string &name) { return branch(0xD0, name); }
    Asm &beq(const std::string &name) { return branch(0xF0, name); }
    Asm &bpl(const std::string &name) { return branch(0x10, name); }
    Asm &jmp(const std::string &name);
    // Burns exactly `cycles` CPU cycles (at least 2); clobbers X and flags.
    Asm &delay(int32_t cycles);

    uint16_t here() const { return static_cast<uint16_t>(origin_ + code_.size()); }
    // The code with every label resolved; a missing label or a branch out
    // of reach is a test failure (reported through GoogleTest).
    std::vector<uint8_t> bytes() const;

private:
    Asm &op0(uint8_t op);
    Asm &op1(uint8_t op, uint8_t v);
    Asm &op2(uint8_t op, uint16_t v);
    Asm &branch(uint8_t op, const std::string &name);
    struct Fixup {
        size_t at;  // offset of the operand byte(s)
        std::string name;
        bool relative;  // branch offset, else 16-bit absolute
    };
    uint16_t origin_;
    std::vector<uint8_t> code_;
    std::map<std::string, uint16_t> labels_;
    std::vector<Fixup> fixups_;
};

// Loads an image from memory and drives it like the plugin does.
class SongPlayer {
public:
    explicit SongPlayer(const std::vector<uint8_t> &image);
    ~SongPlayer();
    SongPlayer(const SongPlayer &) = delete;
    SongPlayer &operator=(const SongPlayer &) = delete;

    nsffile_t *nsf() const { return nsf_; }
    // nsf_playtrack, then all six channel groups on and the given filter.
    // False (and nsf() null) when the track could not be started.
    bool start(int32_t track = 1, int32_t rate = 44100, int32_t bits = 16, int32_t filter = 0);
    // Samples per frame: rate / play_rate, as the plugin computes it.
    int32_t frame_samples() const { return frame_samples_; }
    // Runs one nsf_frame (its cycle count in last_cycles()) and renders one
    // frame of 16-bit samples (start with bits 16).
    std::vector<int16_t> frame();
    // The same for 8-bit output: one unsigned byte per sample.
    std::vector<uint8_t> frame8();
    int32_t last_cycles() const { return last_cycles_; }

private:
    nsffile_t *nsf_ = nullptr;
    int32_t frame_samples_ = 0;
    int32_t last_cycles_ = 0;
};

// Writes bytes to a file; false on failure.
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes);
// A fresh private directory for one test program's files (created once).
std::string temp_dir();

}  // namespace nsftest

#endif
