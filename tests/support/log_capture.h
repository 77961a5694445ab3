// log_capture: collects the core's log messages while a test runs.
//
//   LogCapture log;                 // installs the sink
//   ... call the core ...
//   EXPECT_TRUE(log.contains("error allocating memory for NSF data\n"));
//
// One capture at a time; the destructor puts the discarding default back.
#ifndef CHIPLARK_TESTS_LOG_CAPTURE_H
#define CHIPLARK_TESTS_LOG_CAPTURE_H

#include <algorithm>
#include <string>
#include <vector>

#include "nsf/log.h"

namespace nsftest {

class LogCapture {
public:
    LogCapture() {
        messages().clear();
        log_set_sink(&LogCapture::receive);
    }
    ~LogCapture() { log_set_sink(nullptr); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const std::vector<std::string> &all() const { return messages(); }
    bool contains(const std::string &text) const {
        return std::find(messages().begin(), messages().end(), text) != messages().end();
    }
    void clear() { messages().clear(); }

private:
    static std::vector<std::string> &messages() {
        static std::vector<std::string> list;
        return list;
    }
    static void receive(const char *text) { messages().emplace_back(text); }
};

}  // namespace nsftest

#endif
