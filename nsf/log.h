// log: the emulation core's message sink.
//
// Every message of the core is formatted here and then discarded; nothing is
// shown to the user. log_init answers 0, log_shutdown does nothing.
//
// Text is formatted into a fixed 512-byte buffer, truncated when longer, so a
// message built from outside input (a file name) can never overflow it.
//
// Tests may install a sink that receives each formatted message; with no sink
// (the normal case) the message goes nowhere. The sink is process-wide and is
// meant for single-threaded test programs only.
#ifndef CHIPLARK_LOG_H
#define CHIPLARK_LOG_H

int log_init(void);
void log_shutdown(void);
void log_print(const char *text);
void log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Receiver of formatted messages; null discards them (the default).
typedef void (*log_sink_t)(const char *text);
void log_set_sink(log_sink_t sink);

#endif
