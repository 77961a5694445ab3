// play: a queue of songs played in real time through SDL2's default audio
// device, with keys on a terminal and the MPRIS remote control.
//
// One thread does everything: it renders frames through the add-on and
// queues them on the device (SDL_QueueAudio) to keep about a quarter second
// ahead, reads keys, answers the bus, and redraws the status line. SDL's
// own audio thread only drains the queue.
//
// Gapless: when a song ends, the next one starts rendering at once and its
// first frame follows the last frame of the old one in the same device
// queue. Only a change of sample format between songs (the options changed
// in between) lets the device play out and opens it again.
//
// What the listener hears lags what has been rendered by what is still
// queued. The timeline below maps queued samples back to songs, so the
// status line, the per-song line and the bus follow the song being heard,
// not the one being rendered.
//
// Seeking renders: forward, the frames up to the target are rendered at full
// speed and dropped; backward, the song is started again and rendered
// forward to the target. The queue is cleared first, so a seek is heard at
// once. Volume scales the samples on their way to the device; a change is
// applied to the part still queued as well.
#include "host/Play.h"
#include "host/Cleanup.h"
#include "host/Cli.h"
#include "host/Commands.h"
#include "host/Entry.h"
#include "host/Mpris.h"
#include "host/Render.h"
#include "host/Terminal.h"
#include "host/Text.h"
#include "plugin/song_address.h"
#include "songs/text.h"

#include <CLI/CLI.hpp>
#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <random>
#include <set>
#include <unistd.h>

// Audio kept queued ahead of the device, in milliseconds.
static constexpr int kAheadMs = 250;
// Seek step of the arrow keys, in seconds.
static constexpr int kSeekSeconds = 10;
// Volume range and step of the + and - keys, in percent of the add-on's level.
static constexpr int kVolumeMax = 100;
static constexpr int kVolumeStep = 10;
// The longest stretch the loop spends rendering ahead for a seek before it
// looks at keys and the bus again, in milliseconds.
static constexpr uint32_t kSeekSliceMs = 40;
// Status line redraw interval, in milliseconds.
static constexpr uint32_t kStatusMs = 250;

// ---- text ----------------------------------------------------------------

// The status line ticks in whole seconds, in the form `list` uses.
static std::string clock_text(int64_t seconds) { return songs::format_time(seconds * 1000); }

// ---- audio device --------------------------------------------------------

// Audio back ends (ALSA above all) print their probing failures straight to
// stderr. While SDL looks for a device, stderr goes to /dev/null, so a
// missing device is reported in the one line of our own.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int saved_ = -1;
};

// ---- the player ----------------------------------------------------------

namespace {

// Where the device queue changes song: from cumulative sample `start` on,
// the listener hears song `index` from its sample `offset`.
struct Segment {
    int64_t start;
    size_t index;
    int64_t offset;
};

class Player {
public:
    Player(HostPlugin &host, std::vector<Entry> queue, const PlayRequest &request)
        : host_(host), queue_(std::move(queue)), request_(request), lengths_(queue_.size(), 0),
          broken_(queue_.size(), false) {}
    ~Player() { CloseDevice(); }

    // Plays the queue; the process exit code.
    int Run();

private:
    bool StartSong(size_t index, int64_t skip_to);
    bool OpenDevice();
    void CloseDevice();
    int64_t QueuedSamples() const;
    int64_t HeardTotal() const { return queued_total_ - QueuedSamples(); }
    const Segment &HeardSegment();
    int64_t HeardPosition();
    void Queue(const uint8_t *bytes, size_t length);
    void RunDevice();
    void ClearQueue();
    bool Feed();
    bool Fill();
    bool Advance();
    void JumpTo(size_t index);
    void NextSong();
    void SeekTo(int64_t position);
    void SetVolume(int volume);
    void SetPaused(bool paused);
    void Stop();
    void Handle(Key key);
    void Handle(const MprisCommand &command);
    void Follow();
    void Announce();
    void DrawStatus();
    void Report(const std::string &message);
    int NoDevice(const Entry &entry);
    bool CanNext() const { return request_.repeat || heard_index_ + 1 < queue_.size(); }
    bool CanPrevious() const { return request_.repeat || heard_index_ > 0; }

    HostPlugin &host_;
    std::vector<Entry> queue_;
    PlayRequest request_;
    Terminal terminal_;
    Mpris mpris_;
    bool status_line_ = false;

    Render render_;
    size_t rendering_ = 0;  // the queue index being rendered
    bool rendering_valid_ = false;
    int64_t skip_ = 0;              // samples still to render and drop (a seek)
    std::vector<uint8_t> frame_;    // the frame on its way to the device
    std::vector<int64_t> lengths_;  // per queue index, in samples; 0 unknown
    std::vector<bool> broken_;      // per queue index: the song cannot start

    SDL_AudioDeviceID device_ = 0;
    int32_t rate_ = 0, bits_ = 0;
    int64_t queued_total_ = 0;     // samples ever queued on this device
    bool primed_ = false;          // the queue is full enough to start from
    bool device_running_ = false;  // the device is unpaused
    std::deque<Segment> timeline_;
    // The latest samples queued, before the volume: a volume change
    // rewrites the part of them still waiting in the queue.
    std::vector<uint8_t> recent_;

    size_t heard_index_ = SIZE_MAX;  // the song the listener hears
    int64_t announced_length_ = 0;   // its length as last put on the bus
    bool paused_ = false, stopped_ = false, quit_ = false, finishing_ = false;
    int volume_ = kVolumeMax;
    bool failed_ = false;
    uint32_t last_status_ = 0;
    std::string last_status_text_;
};

bool Player::OpenDevice() {
    SDL_AudioSpec want{}, have{};
    want.freq = rate_;
    want.format = bits_ == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    QuietStderr quiet;
    UserConfigHome user_home;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0)
        return false;
    queued_total_ = 0;
    timeline_.clear();
    recent_.clear();
    // SDL opens a device paused; it starts once the queue is primed.
    primed_ = false;
    device_running_ = false;
    return true;
}

void Player::CloseDevice() {
    if (device_ != 0)
        SDL_CloseAudioDevice(device_);
    device_ = 0;
}

int64_t Player::QueuedSamples() const {
    if (device_ == 0)
        return 0;
    return int64_t(SDL_GetQueuedAudioSize(device_)) / (bits_ / 8);
}

// Starts the song for the add-on and positions it at sample `skip_to`.
// A song that cannot start is reported once and passed over from then on.
bool Player::StartSong(size_t index, int64_t skip_to) {
    std::string error;
    rendering_ = index;
    rendering_valid_ = false;
    if (!render_.Start(host_.Plugin(), queue_[index], request_.settings, &error)) {
        Report(error);
        broken_[index] = true;
        failed_ = true;
        return false;
    }
    rendering_valid_ = true;
    // Known up front (forced, a playlist, the file), or found while it
    // renders; a song started again ends where it ended before.
    if (render_.total_samples() > 0)
        lengths_[index] = render_.total_samples();
    skip_ = skip_to;
    return true;
}

void Player::Report(const std::string &message) {
    if (status_line_)
        terminal_.EndStatus();
    report(kExitFile, "", message);
    last_status_text_.clear();
}

void Player::Queue(const uint8_t *bytes, size_t length) {
    if (length == 0)
        return;
    recent_.insert(recent_.end(), bytes, bytes + length);
    // Keep at least what the queue will hold (usually a quarter second, a
    // few seconds when a song's held-back ending comes at once); anything
    // older has been heard. Trimmed in large steps, not per frame.
    const size_t keep = size_t(SDL_GetQueuedAudioSize(device_)) + length + 8192;
    if (recent_.size() > keep * 2)
        recent_.erase(recent_.begin(), recent_.end() - ptrdiff_t(keep));
    if (volume_ == kVolumeMax) {
        SDL_QueueAudio(device_, bytes, uint32_t(length));
    } else {
        frame_.assign(bytes, bytes + length);
        if (bits_ == 16) {
            for (size_t i = 0; i + 1 < length; i += 2) {
                int16_t s;
                std::memcpy(&s, &frame_[i], 2);
                s = int16_t(int32_t(s) * volume_ / kVolumeMax);
                std::memcpy(&frame_[i], &s, 2);
            }
        } else {
            for (size_t i = 0; i < length; i++)
                frame_[i] = uint8_t(128 + (int32_t(frame_[i]) - 128) * volume_ / kVolumeMax);
        }
        SDL_QueueAudio(device_, frame_.data(), uint32_t(length));
    }
    queued_total_ += int64_t(length) / (bits_ / 8);
}

// Drops what is queued and not yet heard; the timeline forgets it too.
void Player::ClearQueue() {
    SDL_LockAudioDevice(device_);
    int64_t dropped = QueuedSamples();
    SDL_ClearQueuedAudio(device_);
    SDL_UnlockAudioDevice(device_);
    queued_total_ -= dropped;
    while (!timeline_.empty() && timeline_.back().start > queued_total_)
        timeline_.pop_back();
    recent_.clear();
    primed_ = false;
    RunDevice();
}

// The device plays only when not paused and once the queue is primed: a
// device started on an empty or short queue plays silence into the music
// (SDL fills what a buffer lacks with silence).
void Player::RunDevice() {
    const bool run = !paused_ && primed_;
    if (run != device_running_)
        SDL_PauseAudioDevice(device_, run ? 0 : 1);
    device_running_ = run;
}

// The timeline's segment for what is heard now; segments wholly heard are
// dropped.
const Segment &Player::HeardSegment() {
    const int64_t heard = HeardTotal();
    while (timeline_.size() > 1 && timeline_[1].start <= heard)
        timeline_.pop_front();
    return timeline_.front();
}

int64_t Player::HeardPosition() {
    if (timeline_.empty())
        return 0;
    const Segment &s = HeardSegment();
    return s.offset + std::max<int64_t>(0, HeardTotal() - s.start);
}

// The current song has ended: the next one, without letting the device
// run dry. False when the queue is over.
bool Player::Advance() {
    size_t next = rendering_;
    for (size_t tries = 0; tries < queue_.size(); tries++) {
        if (++next >= queue_.size()) {
            if (!request_.repeat)
                return false;
            next = 0;
        }
        if (broken_[next])
            continue;
        const int32_t rate = rate_, bits = bits_;
        if (!StartSong(next, 0))
            continue;  // said so; the next one
        if (render_.rate() != rate || render_.bits() != bits) {
            // A new sample format: the old song plays out, then the device
            // opens again for the new one.
            if (!paused_) {
                primed_ = true;
                RunDevice();
                while (QueuedSamples() > 0)
                    SDL_Delay(10);
            }
            CloseDevice();
            rate_ = render_.rate();
            bits_ = render_.bits();
            if (!OpenDevice()) {
                Report("the audio device does not open at " + std::to_string(rate_) + " Hz");
                return false;
            }
        }
        timeline_.push_back({queued_total_, next, 0});
        return true;
    }
    return false;
}

// Keeps the device a quarter second ahead, and starts it once it is.
// False when the queue is over and nothing more will come.
bool Player::Feed() {
    if (!finishing_ && !paused_ && rendering_valid_ && !Fill())
        return true;  // a seek goes on rendering on the next turn
    if (finishing_ || QueuedSamples() >= int64_t(rate_) * kAheadMs / 1000)
        primed_ = true;
    RunDevice();
    return !finishing_;
}

// Renders into the queue up to the quarter second ahead, the next song
// following when one ends. False when a seek's rendering has used its
// slice of time and has more to do.
bool Player::Fill() {
    const int64_t ahead = int64_t(rate_) * kAheadMs / 1000;
    const uint32_t started = SDL_GetTicks();
    while (skip_ > 0 || QueuedSamples() < ahead) {
        const std::vector<uint8_t> &raw = render_.NextRaw();
        if (raw.empty()) {
            skip_ = 0;
            if (!Advance()) {
                finishing_ = true;
                rendering_valid_ = false;
                return true;
            }
            continue;
        }
        // A length found while rendering (silence, a loop) is known from now on.
        if (lengths_[rendering_] <= 0 && render_.total_samples() > 0)
            lengths_[rendering_] = render_.total_samples();
        const size_t width = size_t(bits_ / 8);
        size_t from = 0;
        if (skip_ > 0) {
            const int64_t samples = int64_t(raw.size() / width);
            const int64_t drop = std::min(skip_, samples);
            skip_ -= drop;
            from = size_t(drop) * width;
            if (skip_ > 0 && SDL_GetTicks() - started >= kSeekSliceMs)
                return false;
        }
        Queue(raw.data() + from, raw.size() - from);
    }
    return true;
}

// Plays song `index` of the queue from its start (or the first after it
// that can start).
void Player::JumpTo(size_t index) {
    ClearQueue();
    timeline_.clear();
    finishing_ = false;
    if (StartSong(index, 0)) {
        timeline_.push_back({queued_total_, index, 0});
    } else if (!Advance()) {
        finishing_ = true;
        rendering_valid_ = false;
        return;
    }
    Follow();
}

// The song after the one heard; past the last one the queue is done.
void Player::NextSong() {
    if (heard_index_ + 1 < queue_.size())
        JumpTo(heard_index_ + 1);
    else if (request_.repeat)
        JumpTo(0);
    else
        quit_ = true;
}

// Moves the heard song to sample `position`: clamped at its start, and
// past its end the next song.
void Player::SeekTo(int64_t position) {
    if (heard_index_ == SIZE_MAX)
        return;
    const size_t index = heard_index_;
    position = std::max<int64_t>(0, position);
    const int64_t length = lengths_[index];
    if (length > 0 && position >= length) {
        NextSong();
        return;
    }
    ClearQueue();
    // A seek forward renders on from where the song is; a seek backward,
    // or into a song whose successor is already rendering, starts it again.
    const bool same = rendering_valid_ && rendering_ == index;
    if (same && position >= render_.done_samples()) {
        skip_ = position - render_.done_samples();
    } else if (!StartSong(index, position)) {
        finishing_ = true;
        return;
    }
    finishing_ = false;
    timeline_.clear();
    timeline_.push_back({queued_total_, index, position});
    mpris_.Seeked(position * 1000000 / rate_);
}

void Player::SetVolume(int volume) {
    volume = std::clamp(volume, 0, kVolumeMax);
    if (volume == volume_)
        return;
    // The queued part is rewritten at the new volume, under the device's
    // lock so that nothing is played twice or skipped.
    SDL_LockAudioDevice(device_);
    const size_t waiting = SDL_GetQueuedAudioSize(device_);
    std::vector<uint8_t> tail;
    if (waiting <= recent_.size()) {
        tail.assign(recent_.end() - ptrdiff_t(waiting), recent_.end());
        SDL_ClearQueuedAudio(device_);
    }
    volume_ = volume;
    if (!tail.empty()) {
        const int64_t total = queued_total_;
        recent_.resize(recent_.size() - tail.size());
        Queue(tail.data(), tail.size());
        queued_total_ = total;
    }
    SDL_UnlockAudioDevice(device_);
    mpris_.SetVolume(double(volume_) / kVolumeMax);
}

void Player::SetPaused(bool paused) {
    if (stopped_ && !paused) {
        // Play after Stop starts the song again from its beginning.
        stopped_ = false;
        paused_ = false;
        SeekTo(0);
    }
    paused_ = paused;
    RunDevice();
    mpris_.SetStatus(paused ? MprisStatus::Paused : MprisStatus::Playing);
    last_status_text_.clear();
}

void Player::Stop() {
    paused_ = true;
    stopped_ = true;
    RunDevice();
    mpris_.SetStatus(MprisStatus::Stopped);
    last_status_text_.clear();
}

void Player::Handle(Key key) {
    const int64_t step = int64_t(kSeekSeconds) * rate_;
    switch (key) {
    case Key::PauseResume: SetPaused(!paused_); break;
    case Key::Next: NextSong(); break;
    case Key::Previous:
        if (heard_index_ > 0 && heard_index_ != SIZE_MAX)
            JumpTo(heard_index_ - 1);
        else if (request_.repeat)
            JumpTo(queue_.size() - 1);
        else
            SeekTo(0);
        break;
    case Key::SeekBack: SeekTo(HeardPosition() - step); break;
    case Key::SeekForward: SeekTo(HeardPosition() + step); break;
    case Key::VolumeUp: SetVolume(volume_ + kVolumeStep); break;
    case Key::VolumeDown: SetVolume(volume_ - kVolumeStep); break;
    case Key::Quit: quit_ = true; break;
    case Key::None: break;
    }
}

void Player::Handle(const MprisCommand &c) {
    using K = MprisCommand::Kind;
    switch (c.kind) {
    case K::PlayPause: SetPaused(!paused_); break;
    case K::Play: SetPaused(false); break;
    case K::Pause: SetPaused(true); break;
    case K::Stop: Stop(); break;
    case K::Next: Handle(Key::Next); break;
    case K::Previous: Handle(Key::Previous); break;
    case K::Seek: SeekTo(HeardPosition() + c.us * rate_ / 1000000); break;
    case K::SetPosition: SeekTo(c.us * rate_ / 1000000); break;
    case K::SetVolume: SetVolume(int(c.volume * kVolumeMax + 0.5)); break;
    case K::Quit: quit_ = true; break;
    }
}

// Notices when the listener reaches another song (its line, its
// metadata), and when the heard song's length becomes known while it
// renders (its metadata again).
void Player::Follow() {
    if (timeline_.empty())
        return;
    const size_t index = HeardSegment().index;
    const int64_t length = lengths_[index];
    if (index == heard_index_) {
        if (length != announced_length_)
            Announce();
        return;
    }
    heard_index_ = index;
    if (!status_line_) {
        std::string line =
            std::to_string(index + 1) + "/" + std::to_string(queue_.size()) + " " + safe_text(queue_[index].title);
        if (length > 0)
            line += " (" + clock_text(length / rate_) + ")";
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    Announce();
    last_status_text_.clear();
}

// The heard song on the bus.
void Player::Announce() {
    const Entry &song = queue_[heard_index_];
    MprisTrack track;
    track.id = int32_t(heard_index_);
    track.title = song.title;
    track.artist = !song.song.author.empty() ? song.song.author : song.info ? song.info->artist : "";
    track.album = song.info ? song.info->title : "";
    track.path = song.file;
    track.track_number = song.number;
    announced_length_ = lengths_[heard_index_];
    track.length_us = rate_ > 0 ? announced_length_ * 1000000 / rate_ : 0;
    mpris_.SetTrack(track, CanNext(), CanPrevious());
}

void Player::DrawStatus() {
    if (!status_line_ || heard_index_ == SIZE_MAX)
        return;
    const uint32_t now = SDL_GetTicks();
    const int64_t length = lengths_[heard_index_];
    std::string left = "[" + std::to_string(heard_index_ + 1) + "/" + std::to_string(queue_.size()) + "] " +
                       clock_text(HeardPosition() / rate_);
    if (length > 0)
        left += " / " + clock_text(length / rate_);
    left += "  vol " + std::to_string(volume_) + "%";
    if (stopped_)
        left += "  stopped";
    else if (paused_)
        left += "  paused";
    left += "  ";
    // The title takes what room the rest leaves.
    const int columns = Terminal::Columns() - 1;
    const int room = columns - int(left.size());
    std::string text;
    if (room <= 0) {
        text = FitColumns(left, columns);
    } else {
        const std::string title = FitColumns(safe_text(queue_[heard_index_].title), room);
        text = use_styling(stdout) ? left + "\033[1m" + title + "\033[0m" : left + title;
    }
    if (text == last_status_text_ && now - last_status_ < kStatusMs)
        return;
    terminal_.DrawStatus(text);
    last_status_text_ = text;
    last_status_ = now;
}

// Without a device the user is pointed at export; the demo says its own line
// and exports by itself.
int Player::NoDevice(const Entry &entry) {
    if (!request_.quiet_without_device)
        report(kExitNoAudio, entry.given,
               std::string("no audio device (") + SDL_GetError() + "); try: chiplark export " + entry.given +
                   " -o out.wav");
    return kExitNoAudio;
}

int Player::Run() {
    // Ctrl-C is ours to handle: it stops the playback, not SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    int init;
    {
        QuietStderr quiet;
        UserConfigHome user_home;
        init = SDL_Init(SDL_INIT_AUDIO);
    }
    if (init != 0)
        return NoDevice(queue_.front());
    // SIGINT, SIGTERM and SIGHUP end the run through Cleanup's handler,
    // which puts the terminal back first.
    cleanup_set_signal_hook(TerminalRestoreFromSignal);
    size_t first = 0;
    while (first < queue_.size() && !StartSong(first, 0))
        first++;
    if (first == queue_.size()) {
        SDL_Quit();
        return 1;
    }
    rate_ = render_.rate();
    bits_ = render_.bits();
    if (!OpenDevice()) {
        NoDevice(queue_[first]);
        SDL_Quit();
        return kExitNoAudio;
    }
    timeline_.push_back({0, first, 0});
    status_line_ = Terminal::StatusPossible();
    terminal_.OpenKeys();
    {
        UserConfigHome user_home;
        mpris_.Start([this] { return rate_ > 0 ? HeardPosition() * 1000000 / rate_ : 0; });
    }
    mpris_.SetStatus(MprisStatus::Playing);
    mpris_.SetVolume(1.0);

    while (!quit_) {
        for (Key key : terminal_.ReadKeys())
            Handle(key);
        for (const MprisCommand &c : mpris_.Poll())
            Handle(c);
        if (quit_)
            break;
        Feed();
        Follow();
        DrawStatus();
        if (finishing_ && QueuedSamples() == 0)
            break;
        SDL_Delay(10);
    }
    terminal_.Restore();
    cleanup_set_signal_hook(nullptr);
    CloseDevice();
    SDL_Quit();
    return failed_ ? kExitFile : kExitOk;
}

}  // namespace

// The queue: each entry as given, or with --all every song of each file in
// list order; then shuffled when asked.
int play_queue(CommandContext &context, HostPlugin &host, const PlayRequest &request) {
    std::vector<Entry> queue;
    int failed = kExitOk;  // the worst of the entries that cannot be played, as `list` counts

    EntryResolver resolver(context, request.playlist);
    // A chip this add-on does not emulate is said once per file, not per song.
    std::set<std::string> warned;
    auto add = [&queue, &warned](Entry entry) {
        if (warned.insert(entry.file).second)
            warn_unemulated_chips(entry);
        queue.push_back(std::move(entry));
    };
    for (const std::string &given : request.entries) {
        std::string error;
        int code = kExitFile;
        if (request.all && !song_address_has_prefix(given)) {
            std::vector<Entry> songs;
            if (!resolver.ResolveAll(given, &songs, &error, &code)) {
                failed = std::max(failed, report(code, "", error));
                continue;
            }
            for (Entry &song : songs)
                add(std::move(song));
            continue;
        }
        Entry entry;
        if (!resolver.Resolve(given, &entry, &error, &code)) {
            failed = std::max(failed, report(code, "", error));
            continue;
        }
        add(std::move(entry));
    }
    if (queue.empty())
        return failed;
    if (request.shuffle) {
        std::random_device seed;
        std::mt19937 order(seed());
        std::shuffle(queue.begin(), queue.end(), order);
    }
    Player player(host, std::move(queue), request);
    int rc = player.Run();
    return rc == kExitOk ? failed : rc;
}

int play_entry(HostPlugin &host, const Entry &entry, const RenderSettings &settings) {
    std::vector<Entry> queue{entry};
    PlayRequest request;
    request.entries = {entry.given};
    request.settings = settings;
    request.quiet_without_device = true;
    Player player(host, std::move(queue), request);
    return player.Run();
}

void add_play_command(CLI::App &app, CommandContext &context) {
    auto request = std::make_shared<PlayRequest>();
    CLI::App *play = app.add_subcommand("play", "Play songs on the default audio device");
    play->add_option("ENTRY", request->entries, "file paths or nsf://PATH?N, played in order")->required();
    play->add_flag("--all", request->all, "every song of each file, in list order");
    play->add_flag("--shuffle", request->shuffle, "play the queue in a random order");
    play->add_flag("--repeat", request->repeat, "start the queue again after its last song");
    add_playlist_option(play, &request->playlist);
    add_ending_options(play, &request->settings, true);
    add_run_options(play, &context.run);
    play->callback([&context, request] {
        HostPlugin *host = context.Host();
        if (host == nullptr)
            return;
        int rc = play_queue(context, *host, *request);
        // Without a device play fails like any output that cannot be opened.
        context.exit_code = rc == kExitNoAudio ? kExitFile : rc;
    });
}
