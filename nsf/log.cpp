// log: formats the core's messages and discards them (see log.h).
#include "nsf/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

// Longest message kept, in bytes including the terminator.
static constexpr int LOG_TEXT_BYTES = 512;

static std::atomic<log_sink_t> log_sink{nullptr};

int log_init(void) { return 0; }

void log_shutdown(void) {}

void log_set_sink(log_sink_t sink) { log_sink.store(sink); }

void log_print(const char *text) {
    log_sink_t sink = log_sink.load();
    if (sink != nullptr && text != nullptr)
        sink(text);
}

void log_printf(const char *format, ...) {
    char text[LOG_TEXT_BYTES];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_print(text);
}
