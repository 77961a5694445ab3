// play: real-time output through SDL2's default audio device. The main
// thread queues frames ahead of the device (SDL_QueueAudio), keeping about
// a quarter second buffered, and redraws the status line every 100 ms.
#include "host/Cli.h"
#include "host/Commands.h"
#include "host/Render.h"

#include <CLI/CLI.hpp>
#include <SDL.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Audio kept queued ahead of the device, in milliseconds.
static constexpr int kAheadMs = 250;

static void draw_status(int64_t done, int32_t rate, double seconds, const std::string &title) {
    int64_t t = done / rate;
    if (seconds > 0) {
        int64_t total = int64_t(seconds);
        std::printf("\r%lld:%02lld / %lld:%02lld  %s ", (long long)(t / 60), (long long)(t % 60),
                    (long long)(total / 60), (long long)(total % 60), title.c_str());
    } else {
        std::printf("\r%lld:%02lld  %s ", (long long)(t / 60), (long long)(t % 60), title.c_str());
    }
    std::fflush(stdout);
}

// Audio back ends (ALSA above all) print their probing failures straight to
// stderr. While SDL looks for a device, stderr goes to /dev/null, so a
// missing device is reported in the one line below.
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

int play_entry(HostPlugin &host, const std::string &entry, double seconds, double fade) {
    std::string title, error;
    if (!host.Check(entry, &title, &error)) {
        std::fprintf(stderr, "chiplark: %s\n", error.c_str());
        return 1;
    }
    // Ctrl-C is ours to handle: Cleanup's handler ends the run with 130.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    int init;
    {
        QuietStderr quiet;
        init = SDL_Init(SDL_INIT_AUDIO);
    }
    if (init != 0) {
        std::fprintf(stderr, "chiplark: no audio device (%s); try: chiplark export %s -o out.wav\n",
                     SDL_GetError(), entry.c_str());
        return kExitNoAudio;
    }
    Render render;
    if (!render.Start(host.Plugin(), entry, seconds, seconds > 0 ? fade : 0, &error)) {
        SDL_Quit();
        std::fprintf(stderr, "chiplark: %s\n", error.c_str());
        return 1;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = render.rate();
    want.format = render.bits() == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioDeviceID device;
    {
        QuietStderr quiet;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (device == 0) {
        std::fprintf(stderr, "chiplark: no audio device (%s); try: chiplark export %s -o out.wav\n",
                     SDL_GetError(), entry.c_str());
        SDL_Quit();
        return kExitNoAudio;
    }
    SDL_PauseAudioDevice(device, 0);
    const bool tty = isatty(STDOUT_FILENO) != 0;
    const uint32_t ahead_bytes = uint32_t(int64_t(render.rate()) * kAheadMs / 1000 * (render.bits() / 8));
    uint32_t last_draw = 0;
    while (!render.finished()) {
        if (SDL_GetQueuedAudioSize(device) < ahead_bytes) {
            const std::vector<uint8_t> &frame = render.NextRaw();
            if (frame.empty())
                break;
            SDL_QueueAudio(device, frame.data(), uint32_t(frame.size()));
            continue;
        }
        uint32_t now = SDL_GetTicks();
        if (tty && now - last_draw >= 100) {
            // Show the time the listener hears: rendered minus still queued.
            int64_t heard = render.done_samples() -
                            int64_t(SDL_GetQueuedAudioSize(device)) / (render.bits() / 8);
            draw_status(heard < 0 ? 0 : heard, render.rate(), seconds, title);
            last_draw = now;
        }
        SDL_Delay(10);
    }
    // Let the device play what is queued.
    while (SDL_GetQueuedAudioSize(device) > 0)
        SDL_Delay(10);
    if (tty) {
        draw_status(render.done_samples(), render.rate(), seconds, title);
        std::printf("\n");
    } else {
        std::printf("played %s: %.1f s\n", title.c_str(), double(render.done_samples()) / render.rate());
    }
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    return 0;
}

namespace {

struct PlayArgs {
    std::string entry;
    double seconds = kDefaultSeconds;
    double fade = kDefaultFadeSeconds;
};

}  // namespace

void add_play_command(CLI::App &app, CommandContext &context) {
    auto args = std::make_shared<PlayArgs>();
    CLI::App *play = app.add_subcommand("play", "Play an entry on the default audio device");
    play->add_option("ENTRY", args->entry, "a file path or nsf://PATH?N")->required();
    play->add_option("--seconds", args->seconds, "seconds to play; 0 plays until Ctrl-C")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    play->add_option("--fade", args->fade, "seconds of fade-out at the end")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    add_run_options(play, &context.run);
    play->callback([&context, args] {
        HostPlugin *host = context.Host();
        if (host == nullptr)
            return;
        int rc = play_entry(*host, args->entry, args->seconds, args->fade);
        context.exit_code = rc == kExitNoAudio ? kExitFile : rc;
    });
}
