// Output: target checks, temporary files renamed into place, streams.
#include "host/Output.h"

#include "host/Cleanup.h"

#include <sndfile.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Every format the command knows, by its name (also the file extension),
// with libsndfile's major format and the subtype it is written in.
struct FormatRow {
    OutputFormat format;
    int32_t subtype16, subtype8;  // libsndfile subtype for 16-bit and 8-bit audio
    bool opus_rates;              // Opus codes 8000, 12000, 16000, 24000 and 48000 Hz only
};
static constexpr FormatRow kFormats[] = {
    {{"wav", SF_FORMAT_WAV, "WAV (RF64 past 4 GiB)"}, SF_FORMAT_PCM_16, SF_FORMAT_PCM_U8, false},
    {{"flac", SF_FORMAT_FLAC, "FLAC"}, SF_FORMAT_PCM_16, SF_FORMAT_PCM_S8, false},
    {{"ogg", SF_FORMAT_OGG, "Ogg Vorbis"}, SF_FORMAT_VORBIS, SF_FORMAT_VORBIS, false},
    {{"opus", SF_FORMAT_OGG, "Ogg Opus (48000 Hz only)"}, SF_FORMAT_OPUS, SF_FORMAT_OPUS, true},
    {{"mp3", SF_FORMAT_MPEG, "MP3"}, SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_MPEG_LAYER_III, false},
    {{"raw", 0, "headerless PCM in the add-on's sample format"}, 0, 0, false},
};

static const FormatRow *row_of(const OutputFormat &format) {
    for (const FormatRow &row : kFormats)
        if (std::strcmp(row.format.name, format.name) == 0)
            return &row;
    return nullptr;
}

static int32_t sf_format_for(const FormatRow &row, int32_t bits) {
    return row.format.major | (bits == 8 ? row.subtype8 : row.subtype16);
}

// Whether the installed libsndfile writes this format at this rate and width.
static bool sndfile_writes(const FormatRow &row, int32_t rate, int32_t bits) {
    if (row.format.major == 0)
        return true;
    // libsndfile's format check passes any rate; its Opus encoder does not.
    if (row.opus_rates && rate != 8000 && rate != 12000 && rate != 16000 && rate != 24000 && rate != 48000)
        return false;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    bool listed = false;
    for (int i = 0; i < count && !listed; i++) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0)
            listed = info.format == row.format.major;
    }
    SF_INFO probe{};
    probe.samplerate = rate;
    probe.channels = 1;
    probe.format = sf_format_for(row, bits);
    return listed && sf_format_check(&probe) != 0;
}

std::vector<OutputFormat> output_formats() {
    std::vector<OutputFormat> out;
    for (const FormatRow &row : kFormats)
        if (sndfile_writes(row, 48000, 16))
            out.push_back(row.format);
    return out;
}

std::string output_format_list() {
    std::string list;
    for (const OutputFormat &f : output_formats())
        list += std::string(list.empty() ? "" : ", ") + f.name;
    return list;
}

// The lower-case text after the last '.' of the file name part; "" without one.
static std::string extension_of(const std::string &path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
        return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

static std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Picks the format: the name asked for, else the extension; streams
// without a known extension get WAV. False with *error.
static bool choose_format(const std::string &target, const std::string &format_name, bool stream, int32_t rate,
                          int32_t bits, OutputFormat *format, std::string *error) {
    std::string name = format_name;
    if (name.empty()) {
        name = extension_of(target);
        bool known = false;
        for (const FormatRow &row : kFormats)
            known = known || name == row.format.name;
        if (!known) {
            if (!stream) {
                *error = target + ": unknown output format " +
                         (name.empty() ? std::string("(no extension)") : "'." + name + "'") +
                         "; this build writes: " + output_format_list();
                return false;
            }
            name = "wav";
        }
    }
    for (const FormatRow &row : kFormats) {
        if (name != row.format.name)
            continue;
        if (!sndfile_writes(row, 48000, 16)) {
            *error = target + ": the installed libsndfile cannot write " + name +
                     "; this build writes: " + output_format_list();
            return false;
        }
        if (!sndfile_writes(row, rate, bits)) {
            *error = target + ": " + row.format.describe + " cannot hold " + std::to_string(rate) + " Hz " +
                     std::to_string(bits) + "-bit audio" +
                     (std::strcmp(row.format.name, "opus") == 0 ? " (add --rate 48000)" : "");
            return false;
        }
        *format = row.format;
        return true;
    }
    *error = target + ": unknown output format '" + name + "'; this build writes: " + output_format_list();
    return false;
}

bool plan_output(const std::string &target, const std::string &format_name, bool force, int32_t rate, int32_t bits,
                 OutputPlan *plan, std::string *error) {
    *plan = OutputPlan{};
    plan->target = target;
    if (target == "-") {
        plan->stream = true;
        if (!choose_format(target, format_name, true, rate, bits, &plan->format, error))
            return false;
        if (isatty(STDOUT_FILENO)) {
            *error = "standard output is a terminal: redirect it, or name a file with -o";
            return false;
        }
        plan->fd = STDOUT_FILENO;
        return true;
    }
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = target + ": is a folder";
            return false;
        }
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            plan->stream = true;
            if (!choose_format(target, format_name, true, rate, bits, &plan->format, error))
                return false;
            plan->fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
            if (plan->fd < 0) {
                *error = target + ": cannot open for writing: " + std::strerror(errno);
                return false;
            }
            return true;
        }
        if (!S_ISREG(st.st_mode)) {
            *error = target + ": is neither a file nor a stream";
            return false;
        }
        if (!force) {
            *error = target + ": exists (add --force to replace it)";
            return false;
        }
        // A link stays a link: the file it names is the one replaced.
        char real[PATH_MAX];
        if (realpath(target.c_str(), real) == nullptr) {
            *error = target + ": " + std::strerror(errno);
            return false;
        }
        plan->path = real;
        plan->replaces = true;
    } else if (errno == ENOENT || errno == ENOTDIR) {
        struct stat link;
        if (lstat(target.c_str(), &link) == 0) {
            *error = target + ": is a link to nothing";
            return false;
        }
        const std::string folder = folder_of(target);
        struct stat fst;
        if (stat(folder.c_str(), &fst) != 0) {
            *error = target + ": the folder " + folder + " does not exist";
            return false;
        }
        if (!S_ISDIR(fst.st_mode)) {
            *error = target + ": " + folder + " is not a folder";
            return false;
        }
        plan->path = target;
    } else {
        *error = target + ": " + std::strerror(errno);
        return false;
    }
    if (!choose_format(target, format_name, false, rate, bits, &plan->format, error))
        return false;

    // The temporary file, made now: a read-only place shows before rendering.
    const std::string folder = folder_of(plan->path);
    const std::string leaf =
        plan->path.substr(plan->path.rfind('/') == std::string::npos ? 0 : plan->path.rfind('/') + 1);
    std::string pattern = folder + "/." + leaf + ".part-XXXXXX";
    // Signals wait while the file is made and registered, so neither exists
    // without the other.
    sigset_t block, saved;
    sigemptyset(&block);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &saved);
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    const int made_errno = errno;
    if (fd >= 0 && !cleanup_add_file(pattern)) {
        close(fd);
        unlink(pattern.c_str());
        fd = -1;
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (fd < 0) {
        *error = target + ": cannot write in " + folder + ": " + std::strerror(made_errno);
        return false;
    }
    if (plan->replaces) {
        // The replacement keeps the file's mode (and, for root, its owner).
        plan->mode = st.st_mode & 07777;
        if (geteuid() == 0 && fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Best effort: the mode is what matters to the user.
        }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        plan->mode = 0666 & ~mask;
    }
    plan->temp = pattern;
    plan->fd = fd;
    return true;
}

void drop_output(OutputPlan *plan) {
    if (plan->fd >= 0 && plan->fd != STDOUT_FILENO)
        close(plan->fd);
    plan->fd = -1;
    if (!plan->temp.empty())
        cleanup_remove(plan->temp);
    plan->temp.clear();
}

OutputFile::~OutputFile() {
    if (file_ != nullptr)
        sf_close(file_);
    file_ = nullptr;
}

// A WAV header for a stream, whose length is not known when it starts:
// the RIFF and data sizes hold their largest value, which readers take as
// "until the end of the stream".
static void streamed_wav_header(int32_t rate, int32_t bits, std::vector<uint8_t> *out) {
    auto u32 = [out](uint32_t v) {
        for (int i = 0; i < 4; i++)
            out->push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [out](uint16_t v) {
        out->push_back(uint8_t(v));
        out->push_back(uint8_t(v >> 8));
    };
    const uint16_t block = uint16_t(bits / 8);
    out->insert(out->end(), {'R', 'I', 'F', 'F'});
    u32(0xFFFFFFFFu);
    out->insert(out->end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);  // fmt chunk size
    u16(1);   // PCM
    u16(1);   // mono
    u32(uint32_t(rate));
    u32(uint32_t(rate) * block);  // bytes per second
    u16(block);
    u16(uint16_t(bits));
    out->insert(out->end(), {'d', 'a', 't', 'a'});
    u32(0xFFFFFFFFu);
}

bool OutputFile::Open(OutputPlan *plan, int32_t rate, int32_t bits, int64_t most_samples, const OutputTags &tags,
                      std::string *error) {
    plan_ = plan;
    bits_ = bits;
    const FormatRow *row = row_of(plan->format);
    if (row == nullptr || plan->fd < 0) {
        *error = plan->target + ": no output prepared";
        return false;
    }
    if (row->format.major == 0)
        return true;  // raw: bytes as they come
    if (row->format.major == SF_FORMAT_WAV && plan->stream) {
        own_wav_ = true;
        bytes_.clear();
        streamed_wav_header(rate, bits, &bytes_);
        return WriteBytes(bytes_.data(), bytes_.size(), error);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    // A WAV header's 32-bit sizes wrap past 4 GiB. A WAV that may grow
    // that large is opened as RF64, told to fall back to a WAVE_FORMAT_-
    // EXTENSIBLE WAV on close if it stayed small; every other one is plain
    // WAV, which every reader knows.
    constexpr int64_t kWavLimitBytes = (int64_t(1) << 32) - (int64_t(1) << 20);
    const bool rf64 =
        row->format.major == SF_FORMAT_WAV && (most_samples < 0 || most_samples * (bits / 8) >= kWavLimitBytes);
    info.format = rf64 ? (SF_FORMAT_RF64 | (bits == 8 ? row->subtype8 : row->subtype16)) : sf_format_for(*row, bits);
    // The stream stays ours to close (it may be stdout).
    file_ = sf_open_fd(plan->fd, SFM_WRITE, &info, plan->stream ? SF_FALSE : SF_TRUE);
    if (file_ == nullptr) {
        *error = plan->target + ": cannot write " + row->format.describe + ": " + sf_strerror(nullptr);
        return false;
    }
    if (!plan->stream)
        plan->fd = -1;  // libsndfile closes it
    if (rf64)
        sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    const std::pair<int, const std::string *> strings[] = {
        {SF_STR_TITLE, &tags.title},         {SF_STR_ARTIST, &tags.artist},     {SF_STR_ALBUM, &tags.album},
        {SF_STR_COPYRIGHT, &tags.copyright}, {SF_STR_TRACKNUMBER, &tags.track}, {SF_STR_COMMENT, &tags.comment},
    };
    for (const auto &[kind, text] : strings)
        if (!text->empty())
            sf_set_string(file_, kind, text->c_str());
    return true;
}

bool OutputFile::WriteBytes(const void *data, size_t size, std::string *error) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        ssize_t n = write(plan_->fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = plan_->target + ": write failed: " + std::strerror(errno);
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool OutputFile::Write(const int16_t *pcm, size_t count, std::string *error) {
    written_ += int64_t(count);
    if (file_ != nullptr) {
        if (sf_write_short(file_, pcm, sf_count_t(count)) != sf_count_t(count)) {
            *error = plan_->target + ": write failed: " + sf_strerror(file_);
            return false;
        }
        return true;
    }
    // Raw and streamed WAV: the add-on's own sample format, WAV's byte order
    // (little-endian 16-bit, or 8-bit unsigned centred on 128).
    bytes_.resize(count * size_t(bits_ / 8));
    for (size_t i = 0; i < count; i++) {
        if (bits_ == 8) {
            bytes_[i] = uint8_t((pcm[i] >> 8) + 128);
        } else if (own_wav_) {
            bytes_[2 * i] = uint8_t(pcm[i]);
            bytes_[2 * i + 1] = uint8_t(uint16_t(pcm[i]) >> 8);
        } else {
            std::memcpy(&bytes_[2 * i], &pcm[i], 2);  // machine order, as the add-on gives it
        }
    }
    return WriteBytes(bytes_.data(), bytes_.size(), error);
}

bool OutputFile::Commit(std::string *error) {
    bool ok = true;
    if (file_ != nullptr) {
        ok = sf_close(file_) == 0;
        file_ = nullptr;
        if (!ok)
            *error = plan_->target + ": cannot finish the file";
    }
    if (plan_->fd >= 0 && plan_->fd != STDOUT_FILENO) {
        if (close(plan_->fd) != 0 && ok) {
            ok = false;
            *error = plan_->target + ": cannot finish the file: " + std::strerror(errno);
        }
    }
    plan_->fd = -1;
    if (plan_->stream || !ok)
        return ok;
    // Private while it was being written; the file's own mode once in place.
    if (chmod(plan_->temp.c_str(), mode_t(plan_->mode)) != 0) {
        *error = plan_->target + ": cannot set the file's mode: " + std::strerror(errno);
        return false;
    }
    if (rename(plan_->temp.c_str(), plan_->path.c_str()) != 0) {
        *error = plan_->target + ": cannot rename the finished file into place: " + std::strerror(errno);
        return false;
    }
    cleanup_forget(plan_->temp);
    plan_->temp.clear();
    return true;
}
