// Output: where rendered audio goes, checked before any rendering, and
// written so that nothing the user had is ever lost.
//
// plan_output() looks at a target before the song is rendered:
//   - "-" is standard output, streamed; so is a character device (/dev/null)
//     or a FIFO: written directly, as the audio is made;
//   - a regular file, or a symbolic link to one (the file it names is
//     written; the link stays), is written to a temporary file in the same
//     folder, created right away (so a read-only place is found out now),
//     and renamed over the target only when complete; a replaced file keeps
//     its mode. An existing file is refused unless force is set;
//   - a folder, a missing folder, a broken link or a block device is refused.
// The format follows --format when given, else the target's extension:
// wav, flac, ogg (Vorbis), opus, mp3 as far as the installed libsndfile
// writes them (asked at run time), raw for headerless PCM in the add-on's
// own sample format; a stream without a known extension gets WAV. WAV
// files that may pass 4 GiB are RF64 (see OutputFile::Open).
//
// OutputFile then takes the audio: Open with the rate, width and tags,
// Write 16-bit samples (8-bit output is widened; the 8-bit formats narrow
// it back exactly), Commit. The temporary file is in Cleanup's registry
// from its creation to its rename, so no exit path leaves it behind.
#ifndef CHIPLARK_HOST_OUTPUT_H
#define CHIPLARK_HOST_OUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

struct OutputFormat {
    const char *name;      // "wav", "flac", "ogg", "opus", "mp3", "raw"
    int32_t major;         // libsndfile major format; 0 for raw
    const char *describe;  // for messages and --help
};

// The formats this build can write (asked of libsndfile), in a fixed order.
std::vector<OutputFormat> output_formats();
// "wav, flac, ..." for messages.
std::string output_format_list();

struct OutputPlan {
    std::string target;  // as given
    std::string path;    // the file written in the end (a link's target); "" for a stream
    std::string temp;    // the temporary file beside it; "" for a stream
    int fd = -1;         // open on temp, or on the stream
    bool stream = false;
    bool replaces = false;  // an existing file will be replaced (--force)
    unsigned mode = 0;      // the finished file's mode (the temporary file stays 0600 until then)
    OutputFormat format{};
};

// Checks the target and prepares it (see above). format_name: "" to follow
// the extension. rate and bits: the audio to come, so a format that cannot
// hold it (Opus below 48000 Hz) is refused now. False with one line in
// *error.
bool plan_output(const std::string &target, const std::string &format_name, bool force, int32_t rate, int32_t bits,
                 OutputPlan *plan, std::string *error);
// Closes and removes what a plan prepared (its temporary file), when the
// audio will not be written after all.
void drop_output(OutputPlan *plan);

// String tags, written as the format stores them (WAV INFO chunk, Vorbis
// comments); empty strings are left out.
struct OutputTags {
    std::string title, artist, album, copyright, track, comment;
};

class OutputFile {
public:
    ~OutputFile();
    // Starts writing the plan's file; false with *error. most_samples: an
    // upper bound of the samples to come (-1: none known); a WAV file that
    // may pass 4 GiB is written as RF64, which becomes plain WAV(EX) on
    // close when it stayed small.
    bool Open(OutputPlan *plan, int32_t rate, int32_t bits, int64_t most_samples, const OutputTags &tags,
              std::string *error);
    // Appends count samples; false with *error (a full disc, a closed pipe).
    bool Write(const int16_t *pcm, size_t count, std::string *error);
    // Finishes the file and renames it into place; false with *error.
    bool Commit(std::string *error);
    int64_t written() const { return written_; }

private:
    bool WriteBytes(const void *data, size_t size, std::string *error);
    OutputPlan *plan_ = nullptr;
    struct sf_private_tag *file_ = nullptr;  // libsndfile's handle; null for raw and streamed WAV
    int32_t bits_ = 16;
    bool own_wav_ = false;  // streamed WAV: our own header
    int64_t written_ = 0;
    std::vector<uint8_t> bytes_;
};

#endif
