// ending: song endings from the rendered sound, and the fade curve.
#include "songs/ending.h"

namespace songs {

struct EndingDetector::State {
    Ending ending;
    int64_t fed = 0;
};

EndingDetector::EndingDetector(int32_t, int32_t, const EndingSettings &, const Song *)
    : state_(new State) {}
EndingDetector::~EndingDetector() = default;
void EndingDetector::Feed(const int16_t *, size_t count) { state_->fed += static_cast<int64_t>(count); }
int64_t EndingDetector::fed() const { return state_->fed; }
int64_t EndingDetector::releasable() const { return state_->fed; }
bool EndingDetector::done() const { return false; }
const Ending &EndingDetector::ending() const { return state_->ending; }
int64_t EndingDetector::total() const { return -1; }
void EndingDetector::Finish() {}

int64_t samples_from_ms(int64_t ms, int32_t rate) { return ms < 0 ? -1 : (ms * rate + 500) / 1000; }
int64_t ms_from_samples(int64_t samples, int32_t rate) { return (samples * 1000 + rate / 2) / rate; }
int32_t fade_gain(int64_t, int64_t) { return 65536; }
int16_t fade_sample(int16_t sample, int64_t, int64_t) { return sample; }
uint8_t fade_sample_u8(uint8_t sample, int64_t, int64_t) { return sample; }
void apply_fade(int16_t *, size_t, int64_t, const Ending &) {}

}  // namespace songs
