// chiplarkdec: NSF decoder element, each stream in a `chiplark stream` child.
#include "gst/gstchiplarkdec.h"

#include <gst/audio/audio.h>
#include <gst/tag/tag.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "gst/ChildStream.h"
#include "host/Text.h"
#include "plugin/option_tables.h"

// Collects a whole NSF file on the sink pad and, once its input ends, starts a task on the source
// pad that feeds the file to a child process and pushes the PCM coming back. DecState ties
// together the upstream thread, the task, seeks and queries. The file's bytes stay in memory after
// the first start, because a seek ends the child and a new one gets the whole file again, starting
// at the wanted sample. Seeks and pad deactivation first set the flushing flag and signal wake_fd,
// then wait for the task to leave its loop, and only then drop the child.
GST_DEBUG_CATEGORY_STATIC(chiplark_dec_debug);
#define GST_CAT_DEFAULT chiplark_dec_debug

// NSF images are a few hundred KB at most; a stream much larger is not one.
static constexpr size_t kMaxFileBytes = size_t(16) << 20;
// Samples per pushed buffer: about 0.37 s at 44100 Hz. The child renders
// hundreds of times faster than real time, so large reads keep the two
// processes from waking each other for every few milliseconds of sound.
static constexpr int64_t kBufferSamples = 16384;
// Used twice, as the property's declared default and as the value set in init. GObject does not
// apply a declared default by itself, so the two must agree.
static constexpr guint kDefaultTimeoutSeconds = 10;

// GObject reserves property id 0, so the real ids start at 1.
enum {
    PROP_0,
    PROP_SONG,
    PROP_RATE,
    PROP_BITS,
    PROP_FILTER,
    PROP_MUTE,
    PROP_TIMEOUT,
};

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-nsf; audio/x-nsfe"));

// The source pad's caps: mono native 16-bit or 8-bit samples at each rate
// the options offer.
static GstCaps *src_caps() {
    // Only the first entry goes without a separator: entries of 44100 and 48000 would give "44100,
    // 48000", ready to stand inside the braces of a caps list.
    std::string rates;
    for (const option_rate &r : kOptionRates)
        rates += (rates.empty() ? "" : ", ") + std::to_string(r.hz);
    const std::string text =
        "audio/x-raw, format = (string) { " GST_AUDIO_NE(S16) ", U8 }, "
                                                              "layout = (string) interleaved, rate = (int) { " +
        rates + " }, channels = (int) 1";
    // The caller owns the returned caps and must unref them.
    return gst_caps_from_string(text.c_str());
}

// The filter property's values: the filter kinds under the command line's
// names, and -1 for the user's saved choice.
static GType filter_enum_type() {
    // Zero means not registered yet. Of several threads arriving together one registers the type,
    // and the others wait until g_once_init_leave stores it.
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        // Static because GLib keeps a pointer to this array instead of copying it. The two extra
        // slots are the "default" entry in front and the all-zero terminator GLib looks for at the
        // end: 3 filters would need 5 slots.
        static GEnumValue values[kOptionFilters.size() + 2];
        values[0] = {-1, "The user's options", "default"};
        // Shifted by one because slot 0 holds the default. The labels and names are kept as
        // pointers, so the table's strings must live as long as the type.
        for (size_t i = 0; i < kOptionFilters.size(); i++)
            values[i + 1] = {gint(kOptionFilters[i].kind), kOptionFilters[i].label, kOptionFilters[i].name};
        values[kOptionFilters.size() + 1] = {0, nullptr, nullptr};
        g_once_init_leave(&type, g_enum_register_static("GstChiplarkDecFilter", values));
    }
    return type;
}

// Everything a stream holds beyond the properties. Sink-side fields are
// written by the upstream thread until have_all is set; the child and the
// sample counters belong to the source-pad task (and to a seek, which
// holds the task's stream lock). info and the counters that queries read
// change under the object lock.
struct DecState {
    // The file's bytes so far. Kept after the first start, since each new child is given all of
    // them again.
    std::vector<uint8_t> data;
    // Once set, sink_chain refuses more data and a second EOS does nothing.
    bool have_all = false;
    std::string name;  // the file, for messages
    // Upstream's group id, meaningful only while have_group_id is set; send_stream_start passes it
    // on.
    guint group_id = 0;
    bool have_group_id = false;

    // Null when none runs; the next pass of dec_loop then starts one at next_sample.
    std::unique_ptr<ChildStream> child;
    // Replaced by each child's header, but rate and bits never change after the first one within a
    // stream.
    StreamInfo info;
    bool info_known = false;
    // Lets fail() and announce() share one stream-start, whichever of them comes first.
    bool sent_start = false;
    // A segment event is due before the next buffer: true at the beginning and after an accepted
    // seek.
    bool need_segment = true;
    bool discont = true;
    // The sequence number of the last accepted seek, copied onto its segment event so that the
    // application can match the two.
    guint32 seek_seqnum = GST_SEQNUM_INVALID;
    int64_t next_sample = 0;   // the next sample to push
    int64_t stop_sample = -1;  // a seek's stop, -1 for none
    GstSegment segment;

    int wake_fd = -1;  // an eventfd: flush or stop now
    // Atomic because a seeking or deactivating thread sets it while the task reads it without a
    // lock.
    std::atomic<bool> flushing{false};
};

struct _GstChiplarkDec {
    GstElement parent;
    GstPad *sinkpad;
    GstPad *srcpad;
    // GObject hands out zeroed memory and runs no C++ constructors, so the C++ members live in an
    // object of their own, made in init and deleted in finalize.
    DecState *st;
    // Properties, under the object lock.
    guint song;
    gint rate;
    gint bits;
    gint filter;
    // Owned copy, or null; replaced and read under the object lock.
    gchar *mute;
    guint timeout;
};

G_DEFINE_TYPE(GstChiplarkDec, gst_chiplark_dec, GST_TYPE_ELEMENT)

static void dec_loop(gpointer user);

// An eventfd adds up what is written and stays readable until it is read, so a signal sent just
// before the task begins to wait is still seen by that wait.
static void wake(DecState *st) {
    uint64_t one = 1;
    ssize_t n = write(st->wake_fd, &one, sizeof one);
    (void)n;
}

// One read takes the whole count and sets it back to zero, however many times wake() ran. The
// descriptor is non-blocking, so with nothing to take the read fails at once and does no harm.
static void drain_wake(DecState *st) {
    uint64_t value;
    ssize_t n = read(st->wake_fd, &value, sizeof value);
    (void)n;
}

// The installed command: bin/chiplark under the prefix the plug-in was
// installed into, unless CHIPLARK_COMMAND names one (for uninstalled builds).
static std::string command_path() {
    // An empty variable counts as unset.
    const gchar *env = g_getenv("CHIPLARK_COMMAND");
    if (env != nullptr && env[0] != '\0')
        return env;
    // Asks the dynamic loader which file holds one of this plug-in's own functions; that file's
    // folder is where the relative path to the command begins. Without an answer only the bare
    // command name is left.
    Dl_info where{};
    if (dladdr(reinterpret_cast<void *>(&gst_chiplark_dec_get_type), &where) == 0 || where.dli_fname == nullptr)
        return "chiplark";
    gchar *folder = g_path_get_dirname(where.dli_fname);
    gchar *path = g_build_filename(folder, CHIPLARK_COMMAND_FROM_PLUGIN, nullptr);
    std::string out = path;
    g_free(path);
    g_free(folder);
    return out;
}

// Text for the bus, tags and the TOC: exactly what the command line prints
// for the same bytes, valid UTF-8 (each byte that is not part of a
// well-formed sequence shown as U+FFFD) with control characters as \xNN.
static std::string display_text(const std::string &raw) { return safe_text(raw); }

static void send_stream_start(GstChiplarkDec *self) {
    DecState *st = self->st;
    gchar *id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), nullptr);
    GstEvent *start = gst_event_new_stream_start(id);
    g_free(id);
    // Keeps upstream's group if it gave one, so streams that belong together stay together;
    // otherwise a fresh id is drawn.
    gst_event_set_group_id(start, st->have_group_id ? st->group_id : gst_util_group_id_next());
    gst_pad_push_event(self->srcpad, start);
    st->sent_start = true;
}

// Posts an error naming the file, then ends the stream downstream (which
// needs a stream to end).
static void fail(GstChiplarkDec *self, GQuark domain, gint code, const std::string &what, const std::string &debug) {
    // Text that already starts with "chiplark: " goes out as it is, so the prefix is never
    // doubled. Other text gets the prefix and the file: "the file is empty" for a.nsf becomes
    // "chiplark: a.nsf: the file is empty". Dropping the child and pausing the task are left to
    // the callers.
    DecState *st = self->st;
    std::string line = what.rfind("chiplark: ", 0) == 0 ? what : "chiplark: " + st->name + ": " + what;
    line = display_text(line);
    // The message takes ownership of both strings and frees them, hence the copies.
    gst_element_message_full(GST_ELEMENT(self), GST_MESSAGE_ERROR, domain, code, g_strdup(line.c_str()),
                             g_strdup(debug.c_str()), __FILE__, GST_FUNCTION, __LINE__);
    if (!st->sent_start)
        send_stream_start(self);
    gst_pad_push_event(self->srcpad, gst_event_new_eos());
}

// The caller owns the list; announce() hands it over to the tag event.
static GstTagList *stream_tags(const StreamInfo &info) {
    GstTagList *tags = gst_tag_list_new_empty();
    // Cleans the text first, since tags must be valid UTF-8, and adds nothing for an empty field.
    auto add_text = [tags](const char *tag, const std::string &value) {
        std::string text = display_text(value);
        if (!text.empty())
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, tag, text.c_str(), nullptr);
    };
    add_text(GST_TAG_TITLE, info.title);
    add_text(GST_TAG_ARTIST, info.artist);
    add_text(GST_TAG_ALBUM, info.album);
    add_text(GST_TAG_COPYRIGHT, info.copyright);
    // The console's own sound unit always plays; the cartridge's chips join it.
    add_text(GST_TAG_COMMENT,
             "sound chips: APU" + (info.chips.empty() || info.chips == "none" ? std::string() : ", " + info.chips));
    // The position in the song list wins over the song's number: track 3 of song 7 gives 3, track
    // 0 gives 7. The casts matter, because a variadic call reads each value at the width its tag's
    // type has. 441000 samples at 44100 Hz give a duration of 10 s.
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, "NSF", GST_TAG_TRACK_NUMBER,
                     guint(info.track > 0 ? info.track : info.song), GST_TAG_TRACK_COUNT, guint(info.songs),
                     GST_TAG_DURATION,
                     guint64(gst_util_uint64_scale(guint64(info.length), GST_SECOND, guint64(info.rate))), nullptr);
    return tags;
}

// One track entry per song of the list, laid end to end as the songs
// follow each other; the entry's uid is "song-N" (N its place in the list).
// Songs whose length the file does not give (0: decided only by playing
// them) have no times, nor have the songs after them.
static GstToc *songs_toc(const StreamInfo &info) {
    GstToc *toc = gst_toc_new(GST_TOC_SCOPE_GLOBAL);
    GstTocEntry *edition = gst_toc_entry_new(GST_TOC_ENTRY_TYPE_EDITION, "songs");
    // Where the next song starts, in nanoseconds. It turns to -1 at the first song of unknown
    // length and stays there: lengths 441000, 0, 220500 at 44100 Hz give song 1 the span 0 to 10 s
    // and songs 2 and 3 none.
    gint64 at = 0;
    for (int32_t song = 1; song <= info.songs; song++) {
        const size_t index = size_t(song - 1);
        // The length list may be shorter than the song count; a missing entry counts as unknown.
        int64_t samples = index < info.song_lengths.size() ? info.song_lengths[index] : 0;
        gchar *uid = g_strdup_printf("song-%d", int(song));
        GstTocEntry *entry = gst_toc_entry_new(GST_TOC_ENTRY_TYPE_TRACK, uid);
        g_free(uid);
        if (samples > 0 && at >= 0) {
            gint64 length = gint64(gst_util_uint64_scale(guint64(samples), GST_SECOND, guint64(info.rate)));
            gst_toc_entry_set_start_stop_times(entry, at, at + length);
            at += length;
        } else {
            at = -1;
        }
        GstTagList *tags = gst_tag_list_new(GST_TAG_TRACK_NUMBER, guint(song), nullptr);
        // The file's title stands in only when the list has no entry for the song. An entry that
        // is there but empty gives no title tag.
        std::string title = display_text(index < info.song_titles.size() ? info.song_titles[index] : info.title);
        if (!title.empty())
            gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title.c_str(), nullptr);
        // The entry takes over the tags, and the edition takes over the entry, so neither is freed
        // here.
        gst_toc_entry_set_tags(entry, tags);
        gst_toc_entry_append_sub_entry(edition, entry);
    }
    // The edition gets a span only when each song's length was known.
    if (at >= 0)
        gst_toc_entry_set_start_stop_times(edition, 0, at);
    gst_toc_append_entry(toc, edition);
    return toc;
}

// The events that open the stream, once the first header is in.
static void announce(GstChiplarkDec *self) {
    // Runs once per stream, from the first successful start_child(); a restart after a seek
    // repeats none of it. The caller has already stored info, so an application that reacts to the
    // messages with a query gets real values.
    DecState *st = self->st;
    const StreamInfo &info = st->info;
    if (!st->sent_start)
        send_stream_start(self);
    GstCaps *caps = gst_caps_new_simple(
        "audio/x-raw", "format", G_TYPE_STRING, info.bits == 16 ? GST_AUDIO_NE(S16) : "U8", "layout", G_TYPE_STRING,
        "interleaved", "rate", G_TYPE_INT, int(info.rate), "channels", G_TYPE_INT, 1, nullptr);
    gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    gst_pad_push_event(self->srcpad, gst_event_new_tag(stream_tags(info)));
    // The event and the message each hold their own reference, so the one made here is dropped
    // after both.
    GstToc *toc = songs_toc(info);
    gst_pad_push_event(self->srcpad, gst_event_new_toc(toc, FALSE));
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_toc(GST_OBJECT(self), toc, FALSE));
    gst_toc_unref(toc);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
}

// Starts the child at next_sample and reads its header; false when the
// task must pause (an error has been posted, or a flush cut it short).
static bool start_child(GstChiplarkDec *self) {
    DecState *st = self->st;
    std::vector<std::string> argv = {command_path(), "stream", "--name", st->name};
    // The properties can be set from another thread. The strings are copied into argv under the
    // lock, so a later change of mute cannot pull the text away.
    GST_OBJECT_LOCK(self);
    argv.insert(argv.end(), {"--song", std::to_string(self->song)});
    // After the first start the format is pinned, so a seek never changes
    // it even if the user's options change meanwhile.
    int rate = st->info_known ? st->info.rate : self->rate;
    int bits = st->info_known ? st->info.bits : self->bits;
    // Zero for rate or bits leaves the option out, and the child then goes by the user's own
    // settings.
    if (rate != 0)
        argv.insert(argv.end(), {"--rate", std::to_string(rate)});
    if (bits != 0)
        argv.insert(argv.end(), {"--bits", std::to_string(bits)});
    if (const option_filter *filter = option_filter_for_kind(self->filter))
        argv.insert(argv.end(), {"--filter", filter->name});
    if (self->mute != nullptr && self->mute[0] != '\0')
        argv.insert(argv.end(), {"--mute", self->mute});
    // The property's limit of 3600 s gives 3600000 ms, well within an int.
    const int timeout_ms = int(self->timeout) * 1000;
    const int64_t start = st->next_sample;
    GST_OBJECT_UNLOCK(self);
    argv.insert(argv.end(), {"--start", std::to_string(start)});

    GST_DEBUG_OBJECT(self, "starting %s at sample %lld", argv[0].c_str(), (long long)start);
    st->child = std::make_unique<ChildStream>();
    std::string error;
    if (!st->child->Spawn(argv, st->data.data(), st->data.size(), &error)) {
        st->child.reset();
        fail(self, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
             "cannot start the chiplark command " + argv[0] + ": " + error,
             "set CHIPLARK_COMMAND to the chiplark binary, or install chiplark beside the plug-in");
        return false;
    }
    StreamInfo info;
    ChildStream::Result r = st->child->ReadHeader(&info, timeout_ms, st->wake_fd);
    // A flush or stop asked for this, so no error is posted. After a seek the restarted task finds
    // no child and comes back here.
    if (r == ChildStream::kWoken) {
        st->child.reset();
        return false;
    }
    // A child that went silent may never exit by itself, so it is ended at once and the message is
    // made here. In the other cases the child's own error line says more, with a general text when
    // it left none.
    if (r != ChildStream::kOk) {
        std::string why;
        if (r == ChildStream::kTimeout) {
            st->child->Stop();
            why = "the emulation gave no answer for " + std::to_string(timeout_ms / 1000) + " s";
        } else {
            why = st->child->Finish();
            if (why.empty())
                why = "the chiplark command gave no stream";
        }
        st->child.reset();
        fail(self, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, why, "while reading the header");
        return false;
    }
    // Downstream was told the format once, and the sample width and timestamps rest on it, so PCM
    // in another format would be played wrongly.
    if (st->info_known && (info.rate != st->info.rate || info.bits != st->info.bits)) {
        st->child.reset();
        fail(self, GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT, "the stream's format changed on a restart", "");
        return false;
    }
    // Queries read these fields from other threads. Whether this is the first header must be noted
    // before info_known is set, or announce() would never run.
    GST_OBJECT_LOCK(self);
    bool first = !st->info_known;
    st->info = info;
    st->info_known = true;
    // Taken from the header and not from the request, so the timestamps follow what the child
    // really sends.
    st->next_sample = info.start;
    st->segment.duration = gst_util_uint64_scale(guint64(info.length), GST_SECOND, guint64(info.rate));
    GST_OBJECT_UNLOCK(self);
    GST_DEBUG_OBJECT(self, "header: %d Hz, %d bits, song %d, %lld samples from %lld", int(info.rate), int(info.bits),
                     int(info.song), (long long)info.length, (long long)info.start);
    if (first)
        announce(self);
    // Comes after announce(), so the caps go out ahead of the segment, and before any buffer is
    // pushed.
    if (st->need_segment) {
        GstEvent *segment = gst_event_new_segment(&st->segment);
        if (st->seek_seqnum != GST_SEQNUM_INVALID)
            gst_event_set_seqnum(segment, st->seek_seqnum);
        gst_pad_push_event(self->srcpad, segment);
        st->need_segment = false;
    }
    return true;
}

// Called from the task's own function, so it only marks the task as paused: the caller must still
// return. gst_pad_start_task() sets it going again.
static void pause_task(GstChiplarkDec *self, const char *why) {
    GST_DEBUG_OBJECT(self, "pausing: %s", why);
    gst_pad_pause_task(self->srcpad);
}

// One pass of the source-pad task, which calls it over and over, holding the stream lock, until it
// is paused. A pass starts a child if there is none, then either ends the stream or pushes at most
// one buffer.
static void dec_loop(gpointer user) {
    GstChiplarkDec *self = GST_CHIPLARK_DEC(user);
    DecState *st = self->st;
    // The flag may have been set between two passes; checking it first avoids starting a child
    // that would be dropped at once.
    if (st->flushing) {
        pause_task(self, "flushing");
        return;
    }
    if (!st->child && !start_child(self)) {
        pause_task(self, "no child");
        return;
    }
    // The first sample not to be played: for a song of 441000 samples and a stop at 2 s, at 44100
    // Hz, it is 88200.
    int64_t end = st->info.length;
    if (st->stop_sample >= 0)
        end = std::min(end, st->stop_sample);
    // Checked after the child's start, so even a seek to the very end sends its segment before the
    // EOS.
    if (st->next_sample >= end) {
        // The child exits by itself after the song's last sample; a seek's
        // stop position ends it early.
        if (st->next_sample >= st->info.length) {
            GST_DEBUG_OBJECT(self, "the song is complete; waiting for the child to exit");
            st->child->Finish();
        }
        st->child.reset();
        gst_pad_push_event(self->srcpad, gst_event_new_eos());
        pause_task(self, "end of the song");
        return;
    }
    GST_OBJECT_LOCK(self);
    const int timeout_ms = int(self->timeout) * 1000;
    GST_OBJECT_UNLOCK(self);
    const size_t width = size_t(st->info.bits / 8);
    // The last buffer is cut to what is left: 100000 samples make six buffers of 16384 and one of
    // 1696.
    const int64_t samples = std::min(kBufferSamples, end - st->next_sample);
    const size_t bytes = size_t(samples) * width;
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    size_t filled = 0;
    ChildStream::Result r = ChildStream::kOk;
    // A read may return less than was asked for, so it is repeated until the buffer is full. If it
    // stops early, r keeps the reason for the switch below.
    while (filled < bytes) {
        size_t got = 0;
        r = st->child->Read(map.data + filled, bytes - filled, &got, timeout_ms, st->wake_fd);
        if (r != ChildStream::kOk)
            break;
        filled += got;
    }
    gst_buffer_unmap(buffer, &map);
    // Bytes of an unfinished sample are dropped: 4097 bytes of 16-bit sound are 2048 samples.
    const int64_t whole = int64_t(filled / width);
    // After a wake the partial buffer is stale and thrown away. After a timeout or an early end,
    // the whole samples that did arrive are still pushed before the error is dealt with.
    if (r == ChildStream::kWoken || whole == 0) {
        gst_buffer_unref(buffer);
    } else {
        gst_buffer_resize(buffer, 0, gssize(size_t(whole) * width));
        const guint64 rate = guint64(st->info.rate);
        const guint64 first = guint64(st->next_sample);
        // Start and end are each scaled from the sample count, and the duration is their
        // difference, so rounding never adds up and each buffer begins where the last one ended.
        // At 44100 Hz the first two full buffers last 371519274 ns and the third 371519275 ns.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(first, GST_SECOND, rate);
        GST_BUFFER_DURATION(buffer) =
            gst_util_uint64_scale(first + guint64(whole), GST_SECOND, rate) - GST_BUFFER_PTS(buffer);
        GST_BUFFER_OFFSET(buffer) = first;
        GST_BUFFER_OFFSET_END(buffer) = first + guint64(whole);
        if (st->discont) {
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
            st->discont = false;
        }
        // Moved on before the push, which can block for long; a position query in the meantime
        // already counts this buffer. The lock is for those queries.
        GST_OBJECT_LOCK(self);
        st->next_sample += whole;
        GST_OBJECT_UNLOCK(self);
        GstFlowReturn flow = gst_pad_push(self->srcpad, buffer);
        // A flushing result gets neither an error nor an EOS, because the seek or stop behind it
        // decides what follows. Values below GST_FLOW_EOS are the real failures.
        if (flow != GST_FLOW_OK) {
            if (flow == GST_FLOW_EOS) {
                gst_pad_push_event(self->srcpad, gst_event_new_eos());
            } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
                GST_ELEMENT_FLOW_ERROR(self, flow);
                gst_pad_push_event(self->srcpad, gst_event_new_eos());
            }
            st->child.reset();
            pause_task(self, gst_flow_get_name(flow));
            return;
        }
    }
    // Any samples received have been pushed by now. Only kOk leaves the task running for another
    // pass; on kWoken the child is left for the thread that sent the signal to drop.
    switch (r) {
    case ChildStream::kOk: return;
    case ChildStream::kWoken: pause_task(self, "woken"); return;
    case ChildStream::kTimeout:
        st->child->Stop();
        st->child.reset();
        fail(self, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE,
             "the emulation stopped producing sound for " + std::to_string(timeout_ms / 1000) + " s", "watchdog");
        break;
    case ChildStream::kEnd:
    case ChildStream::kBroken: {
        // Samples were still due, so even an orderly end of output is an error here. Finish() is
        // empty for a clean exit, which is when the general text is used.
        std::string why = st->child->Finish();
        st->child.reset();
        fail(self, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE,
             why.empty() ? "the emulation's output ended before the song did" : why,
             "after sample " + std::to_string(st->next_sample));
        break;
    }
    }
    pause_task(self, "error");
}

// The file's name for messages: its path when upstream knows its URI.
static std::string upstream_name(GstChiplarkDec *self) {
    std::string name = "NSF stream";
    GstQuery *query = gst_query_new_uri();
    if (gst_pad_peer_query(self->sinkpad, query)) {
        gchar *uri = nullptr;
        gst_query_parse_uri(query, &uri);
        if (uri != nullptr) {
            gchar *path = g_filename_from_uri(uri, nullptr, nullptr);
            name = path != nullptr ? path : uri;
            g_free(path);
        }
        g_free(uri);
    }
    gst_query_unref(query);
    return name;
}

// Only gathers bytes; decoding waits for EOS, since the child is given the file in one piece. The
// buffer belongs to this function and is released on each way out.
static GstFlowReturn sink_chain(GstPad *, GstObject *parent, GstBuffer *buffer) {
    GstChiplarkDec *self = GST_CHIPLARK_DEC(parent);
    DecState *st = self->st;
    if (st->have_all) {
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    // Tested before the copy, so the stored data never exceeds the limit: exactly 16777216 bytes
    // pass, one more does not.
    bool too_large = st->data.size() + map.size > kMaxFileBytes;
    if (!too_large)
        st->data.insert(st->data.end(), map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    if (too_large) {
        // The name is normally looked up at EOS, which has not come yet at this point.
        if (st->name.empty())
            st->name = upstream_name(self);
        GST_ELEMENT_ERROR(self, STREAM, TOO_LAZY,
                          ("%s", display_text("chiplark: " + st->name + ": too large for an NSF file").c_str()),
                          ("more than %zu bytes", kMaxFileBytes));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

static gboolean sink_event(GstPad *pad, GstObject *parent, GstEvent *event) {
    GstChiplarkDec *self = GST_CHIPLARK_DEC(parent);
    DecState *st = self->st;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_STREAM_START: {
        guint group = 0;
        if (gst_event_parse_group_id(event, &group)) {
            st->group_id = group;
            st->have_group_id = true;
        }
        gst_event_unref(event);
        return TRUE;
    }
    // The EOS is not passed on: it ends the file, not the sound, and the task sends its own after
    // the last sample. The name must be set before the task starts, because start_child() puts it
    // on the command line.
    case GST_EVENT_EOS:
        if (!st->have_all) {
            st->name = upstream_name(self);
            GST_OBJECT_LOCK(self);
            st->have_all = true;
            GST_OBJECT_UNLOCK(self);
            GST_DEBUG_OBJECT(self, "have the whole file: %zu bytes", st->data.size());
            if (st->data.empty()) {
                fail(self, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "the file is empty", "");
            } else if (!st->flushing) {
                // Skipped while flushing is set, so a new task cannot undo a shutdown of the
                // source pad.
                gst_pad_start_task(self->srcpad, dec_loop, self, nullptr);
            }
        }
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_FLUSH_STOP:
        // After a flush upstream sends its data anew, so a half-collected file is dropped; a
        // complete one is kept.
        if (!st->have_all)
            st->data.clear();
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_FLUSH_START:
    case GST_EVENT_TAG:
        // The file's own caps, timeline and tags end here: the element
        // opens a new stream of its own.
        gst_event_unref(event);
        return TRUE;
    default: return gst_pad_event_default(pad, parent, event);
    }
}

// Runs in the thread that sent the seek, and the order of its steps matters. The flag and the wake
// signal end a wait on the child, flush-start frees a push blocked downstream, and the stream lock
// is then granted once dec_loop has returned. Only from there on may the child and the task's
// fields be changed. The event stays the caller's to release.
static gboolean do_seek(GstChiplarkDec *self, GstEvent *event) {
    DecState *st = self->st;
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (format != GST_FORMAT_TIME || rate != 1.0 || (flags & GST_SEEK_FLAG_FLUSH) == 0) {
        GST_DEBUG_OBJECT(self, "only flushing TIME seeks at normal rate are supported");
        return FALSE;
    }
    // Copied under the lock. Before the first header there is no sample rate to convert a time
    // with, so the seek is refused.
    GST_OBJECT_LOCK(self);
    const bool known = st->info_known;
    const guint64 sample_rate = guint64(st->info.rate);
    const int64_t length = st->info.length;
    GST_OBJECT_UNLOCK(self);
    if (!known)
        return FALSE;

    const guint32 seqnum = gst_event_get_seqnum(event);
    // Set before the signal, so a task that wakes up finds the flag already there on its next
    // pass.
    st->flushing = true;
    wake(st);
    GstEvent *flush_start = gst_event_new_flush_start();
    gst_event_set_seqnum(flush_start, seqnum);
    gst_pad_push_event(self->srcpad, flush_start);
    gst_pad_pause_task(self->srcpad);

    GST_PAD_STREAM_LOCK(self->srcpad);
    st->child.reset();
    // The seek is worked out on a copy, which is stored only if it is accepted.
    GstSegment segment = st->segment;
    gboolean update = FALSE;
    gboolean ok = gst_segment_do_seek(&segment, rate, format, flags, start_type, guint64(start), stop_type,
                                      guint64(stop), &update);
    if (ok) {
        // The first sample at or after the position, exact to the sample.
        int64_t first = int64_t(gst_util_uint64_scale_ceil(segment.start, sample_rate, GST_SECOND));
        GST_OBJECT_LOCK(self);
        st->segment = segment;
        // A position past the end is held at the song's length, which makes the next pass send
        // EOS. Rounding up means that 1 ns leads to sample 1, not 0.
        st->next_sample = std::min(first, length);
        // The stop is rounded up the same way and is itself not played: 2 s at 44100 Hz is 88200,
        // so 88199 is the last sample pushed.
        st->stop_sample = GST_CLOCK_TIME_IS_VALID(segment.stop)
                              ? int64_t(gst_util_uint64_scale_ceil(segment.stop, sample_rate, GST_SECOND))
                              : -1;
        GST_OBJECT_UNLOCK(self);
        st->need_segment = true;
        st->discont = true;
        st->seek_seqnum = seqnum;
    }
    // Must come before the task starts again, or the old signal would cut short the new child's
    // first wait. The stream lock keeps the task out until all of this is done.
    drain_wake(st);
    st->flushing = false;
    GstEvent *flush_stop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flush_stop, seqnum);
    gst_pad_push_event(self->srcpad, flush_stop);
    // Also revives a task that had paused at the end of the song, so seeking back after EOS plays
    // again.
    if (st->have_all)
        gst_pad_start_task(self->srcpad, dec_loop, self, nullptr);
    GST_PAD_STREAM_UNLOCK(self->srcpad);
    return ok;
}

static gboolean src_event(GstPad *pad, GstObject *parent, GstEvent *event) {
    GstChiplarkDec *self = GST_CHIPLARK_DEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        // do_seek() only reads the event, so it is released here; the default handler below takes
        // over the events it gets.
        gboolean ok = do_seek(self, event);
        gst_event_unref(event);
        return ok;
    }
    return gst_pad_event_default(pad, parent, event);
}

static gboolean src_query(GstPad *pad, GstObject *parent, GstQuery *query) {
    GstChiplarkDec *self = GST_CHIPLARK_DEC(parent);
    DecState *st = self->st;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION:
    case GST_QUERY_POSITION:
    case GST_QUERY_SEEKING: {
        GstFormat format;
        if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION)
            gst_query_parse_duration(query, &format, nullptr);
        else if (GST_QUERY_TYPE(query) == GST_QUERY_POSITION)
            gst_query_parse_position(query, &format, nullptr);
        else
            gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        // Queries come from any thread, so the values are copied together under the lock and the
        // arithmetic is done outside it.
        GST_OBJECT_LOCK(self);
        const bool known = st->info_known;
        const guint64 rate = guint64(st->info.rate);
        const guint64 length = guint64(st->info.length);
        const guint64 position = guint64(st->next_sample);
        GST_OBJECT_UNLOCK(self);
        // Before the first header a seeking query is still answered, with "not seekable", while
        // duration and position fail so that the asker can try again later.
        if (format != GST_FORMAT_TIME || !known)
            return GST_QUERY_TYPE(query) == GST_QUERY_SEEKING
                       ? (gst_query_set_seeking(query, format, FALSE, -1, -1), TRUE)
                       : FALSE;
        // The rate is 0 until a header has come and would be a zero divisor, so this has to follow
        // the check above.
        const gint64 duration = gint64(gst_util_uint64_scale(length, GST_SECOND, rate));
        if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION)
            gst_query_set_duration(query, format, duration);
        else if (GST_QUERY_TYPE(query) == GST_QUERY_POSITION)
            gst_query_set_position(query, format, gint64(gst_util_uint64_scale(position, GST_SECOND, rate)));
        else
            gst_query_set_seeking(query, format, TRUE, 0, duration);
        return TRUE;
    }
    default: return gst_pad_query_default(pad, parent, query);
    }
}

static gboolean src_activate_mode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active) {
    GstChiplarkDec *self = GST_CHIPLARK_DEC(parent);
    DecState *st = self->st;
    if (mode != GST_PAD_MODE_PUSH)
        return FALSE;
    if (active) {
        // The last deactivation left its signal in the descriptor; without this the first wait on
        // a child would end at once.
        drain_wake(st);
        st->flushing = false;
        return TRUE;
    }
    // Cut short any wait on the child, stop the task, then end the child.
    st->flushing = true;
    // gst_pad_stop_task() returns after the loop function has ended, so nothing else is using the
    // child when it is dropped.
    wake(st);
    gboolean ok = gst_pad_stop_task(pad);
    st->child.reset();
    return ok;
}

// The caller holds the object lock, and the task must not be running. The flushing flag and
// wake_fd are left alone, as they follow the source pad's activation.
static void reset_stream(DecState *st) {
    st->child.reset();
    st->data.clear();
    // clear() alone would keep the file's memory allocated while the element sits idle.
    st->data.shrink_to_fit();
    st->have_all = false;
    st->name.clear();
    st->have_group_id = false;
    st->info = StreamInfo();
    st->info_known = false;
    st->sent_start = false;
    st->need_segment = true;
    st->discont = true;
    st->seek_seqnum = GST_SEQNUM_INVALID;
    st->next_sample = 0;
    st->stop_sample = -1;
    gst_segment_init(&st->segment, GST_FORMAT_TIME);
}

static GstStateChangeReturn change_state(GstElement *element, GstStateChange transition) {
    GstChiplarkDec *self = GST_CHIPLARK_DEC(element);
    // Done before the parent class runs, because that call activates the pads and data may arrive
    // from then on.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        GST_OBJECT_LOCK(self);
        reset_stream(self->st);
        GST_OBJECT_UNLOCK(self);
    }
    GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_chiplark_dec_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        // The pads are inactive now: the task is stopped and the child gone.
        GST_OBJECT_LOCK(self);
        // Frees the file and forgets the song, so an element waiting in READY holds nothing of the
        // last stream.
        reset_stream(self->st);
        GST_OBJECT_UNLOCK(self);
    }
    return ret;
}

static void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
    GstChiplarkDec *self = GST_CHIPLARK_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_SONG: self->song = g_value_get_uint(value); break;
    case PROP_RATE: self->rate = g_value_get_int(value); break;
    case PROP_BITS: self->bits = g_value_get_int(value); break;
    case PROP_FILTER: self->filter = g_value_get_enum(value); break;
    case PROP_MUTE:
        // The old text is freed under the same lock start_child() holds while copying it. A null
        // value is stored as null and means no muting.
        g_free(self->mute);
        self->mute = g_value_dup_string(value);
        break;
    case PROP_TIMEOUT: self->timeout = g_value_get_uint(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
    GstChiplarkDec *self = GST_CHIPLARK_DEC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_SONG: g_value_set_uint(value, self->song); break;
    case PROP_RATE: g_value_set_int(value, self->rate); break;
    case PROP_BITS: g_value_set_int(value, self->bits); break;
    case PROP_FILTER: g_value_set_enum(value, self->filter); break;
    case PROP_MUTE: g_value_set_string(value, self->mute); break;
    case PROP_TIMEOUT: g_value_set_uint(value, self->timeout); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void finalize(GObject *object) {
    GstChiplarkDec *self = GST_CHIPLARK_DEC(object);
    if (self->st != nullptr) {
        // The child goes first, while wake_fd is still open. The parent's finalize must come last,
        // since it tears down the object itself.
        self->st->child.reset();
        if (self->st->wake_fd >= 0)
            close(self->st->wake_fd);
        delete self->st;
        self->st = nullptr;
    }
    g_free(self->mute);
    G_OBJECT_CLASS(gst_chiplark_dec_parent_class)->finalize(object);
}

static void gst_chiplark_dec_class_init(GstChiplarkDecClass *klass) {
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    element_class->change_state = change_state;

    // The properties may be changed only up to the READY state. GObject does not copy strings
    // marked static, which is why the blurbs built below are static too.
    const GParamFlags rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        object_class, PROP_SONG,
        g_param_spec_uint("song", "Song", "Song to play, from 1; 0 plays the file's start song", 0, 255, 0, rw));
    // Blurbs that list the tables' choices, built once for the class's life.
    static const std::string rate_blurb = [] {
        std::string text = "Sample rate (";
        // Puts commas between the entries and "or" before the last: 22050, 44100 and 48000 would
        // read "22050, 44100 or 48000".
        for (size_t i = 0; i < kOptionRates.size(); i++)
            text += (i == 0 ? "" : i + 1 == kOptionRates.size() ? " or " : ", ") + std::to_string(kOptionRates[i].hz);
        return text + " Hz); 0 uses the user's options";
    }();
    static const std::string mute_blurb = [] {
        std::string text = "Channel groups to silence, comma separated:";
        for (size_t i = 0; i < kOptionChannels.size(); i++)
            text += std::string(i == 0 ? " " : ", ") + kOptionChannels[i].name;
        return text + " (the last is the cartridge's chip)";
    }();
    // Searches for the largest rate, so the table may be in any order, but it must not be empty.
    const int32_t top_rate =
        std::max_element(kOptionRates.begin(), kOptionRates.end(), [](const option_rate &a, const option_rate &b) {
            return a.hz < b.hz;
        })->hz;
    g_object_class_install_property(object_class, PROP_RATE,
                                    g_param_spec_int("rate", "Rate", rate_blurb.c_str(), 0, top_rate, 0, rw));
    g_object_class_install_property(
        object_class, PROP_BITS,
        g_param_spec_int("bits", "Bits", "Sample width (8 or 16); 0 uses the user's options", 0, 16, 0, rw));
    g_object_class_install_property(object_class, PROP_FILTER,
                                    g_param_spec_enum("filter", "Filter",
                                                      "Output filter; default uses the user's options",
                                                      filter_enum_type(), -1, rw));
    g_object_class_install_property(object_class, PROP_MUTE,
                                    g_param_spec_string("mute", "Mute", mute_blurb.c_str(), nullptr, rw));
    g_object_class_install_property(object_class, PROP_TIMEOUT,
                                    g_param_spec_uint("timeout", "Timeout",
                                                      "Seconds without sound from the emulation before it is ended", 1,
                                                      3600, kDefaultTimeoutSeconds, rw));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    // The pad template keeps its own reference, so the one from src_caps() is given back.
    GstCaps *caps = src_caps();
    gst_element_class_add_pad_template(element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    gst_element_class_set_static_metadata(
        element_class, "NSF decoder", "Codec/Decoder/Audio",
        "Plays NES/Famicom music (NSF) by emulating the console, in a child process per stream",
        "the chiplark developers <https://chiplark.example.org/>");
    GST_DEBUG_CATEGORY_INIT(chiplark_dec_debug, "chiplarkdec", 0, "chiplark NSF decoder");
}

static void gst_chiplark_dec_init(GstChiplarkDec *self) {
    self->st = new DecState();
    // Non-blocking so that drain_wake() can find it empty without hanging, and close-on-exec so
    // that the child command does not inherit it.
    self->st->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    gst_segment_init(&self->st->segment, GST_FORMAT_TIME);
    // Only these two defaults differ from zero. Song, rate, bits and mute are right as they are,
    // since the instance memory starts zeroed.
    self->filter = -1;
    self->timeout = kDefaultTimeoutSeconds;

    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, sink_chain);
    gst_pad_set_event_function(self->sinkpad, sink_event);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    self->srcpad =
        gst_pad_new_from_template(gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "src"), "src");
    gst_pad_set_event_function(self->srcpad, src_event);
    gst_pad_set_query_function(self->srcpad, src_query);
    gst_pad_set_activatemode_function(self->srcpad, src_activate_mode);
    // Once the caps have been sent, caps queries on this pad answer with just those, not with the
    // whole template.
    gst_pad_use_fixed_caps(self->srcpad);
    // The element owns its pads from here on, so finalize does not release them.
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}
