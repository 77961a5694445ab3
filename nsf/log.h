// log: the emulation core's message sink. Every message is formatted for it
// and discarded; nothing is shown to the user.
#ifndef CHIPLARK_LOG_H
#define CHIPLARK_LOG_H

int log_init(void);
void log_shutdown(void);
void log_print(const char *text);
void log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
