// stream: one song rendered as raw PCM on standard output, for players that
// keep the emulation in a child process of their own (the GStreamer element
// runs one `chiplark stream` per stream).
//
//   chiplark stream [FILE] [--song N] [--start SAMPLE] [--rate HZ]
//                   [--bits 8|16] [--filter none|lowpass|weighted]
//                   [--mute GROUP,...] [--name NAME]
//
// FILE is an NSF file; without it (or with "-") the file's bytes are read
// from standard input until end of file. The song plays as `export` renders
// it, with the user's options overlaid by the options given here; the
// user's options file is never written.
//
// Standard output carries a text header, then raw PCM:
//
//   chiplark-stream 1            first line, the protocol version
//   KEY VALUE                    one field per line (below)
//   progress SAMPLE              while rendering up to --start, every ~0.2 s
//   data                         last header line; PCM follows at once
//
// Fields, each once, before "data": rate HZ; bits 8|16; format S16LE|U8
// (16-bit signed in machine order, or 8-bit unsigned centred on 128, mono);
// songs COUNT; song N (the song playing, 1-based); start SAMPLE (the first
// sample sent); length SAMPLES (the song's whole length, fade included);
// fade SAMPLES (the last part of length that fades out); title, album,
// artist, copyright TEXT; chips NAME... (the sound units, space separated);
// and per song "song-title N TEXT" and "song-length N SAMPLES". Texts come
// from the file: bytes below 0x20, 0x7F and '\' are written as \xHH, so a
// field never spans lines. Unknown keys are to be skipped by readers.
//
// The PCM ends with the song (length - start samples) and the exit code is
// 0. On failure, nothing more is written on standard output, standard error
// carries one line "chiplark: NAME: what went wrong", and the exit code is 1
// (2 for a usage error).
#ifndef CHIPLARK_HOST_STREAM_H
#define CHIPLARK_HOST_STREAM_H

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

struct StreamArgs {
    std::string file = "-";
    std::string name;        // the file's name in messages; FILE when empty
    int song = 0;            // 0: the file's start song
    int64_t start = 0;       // first sample to send
    int rate = 0;            // 0: the user's option
    int bits = 0;
    std::string filter;      // empty: the user's option
    std::string mute;        // groups to silence, comma separated
};

// Adds the `stream` subcommand, filling *args when it is given.
CLI::App *add_stream_command(CLI::App &app, StreamArgs *args);

// Runs the stream; answers the exit code. Call it before any add-on is
// loaded: it points the add-on at a private options folder first.
int run_stream(const StreamArgs &args);

#endif
