// ChiplarkPlugin: the one object the host creates from the add-on.
//
// It recognises NSF files and song addresses ("nsf://" + path + "?" + song
// number), names playlist entries and hands the host one new entry per
// further song of a file, plays a song one video frame per GetAudio call, and
// keeps the playback options with their six-byte options file. The work is
// done by the emulation core (nsf/, cpu/, apu/, ext/); this class holds the
// current song, the options record and the sample buffer.
//
// Audio: mono, at the options' rate; 16-bit signed in machine byte order or
// 8-bit unsigned centred on 128. One GetAudio = one frame of
// rate / play_rate samples (integer division).
//
// Threads: InitPlaying and GetAudio must not overlap (the core is single
// instance). GetSongInfo and Edit only read headers and may run beside
// playback. The configuration window edits *options from its own thread
// through the accessors of opstate.h; so does every access here.
//
// Prefs, About and Edit are defined with the windows (PluginWindows.cpp).
#ifndef CHIPLARK_PLUGIN_CHIPLARKPLUGIN_H
#define CHIPLARK_PLUGIN_CHIPLARKPLUGIN_H

#include <SupportDefs.h>

#include "nsf/nsf.h"
#include "plugin/InputPlugin.h"
#include "plugin/opstate.h"

class ChiplarkPlugin : public InputPlugin {
public:
    explicit ChiplarkPlugin(PluginConstructorStruct *info);
    ~ChiplarkPlugin() override;

    void Init() override;
    void Cleanup() override;
    bool About(bool query) override;
    bool Prefs(bool query) override;
    bool Edit(const char *path, bool query) override;
    bool GetMimeType(BMimeType *type, int index) override;
    bool IsOur(const char *path) override;
    bool GetSongInfo(const char *path, PlayerInfoStruct *info) override;
    void AbortPlaying() override;
    void Pause(bool pause) override;
    void NewSpeed(long speed) override;
    void NewVolume(long volume) override;
    bool InitPlaying(const char *path, PlayerInfoStruct *info) override;
    int32 GetAudio(char **out, int requested) override;
    void JumpTo(long position) override;
    void CleanupPlaying() override;

    // Options: defaults into the record; file into the record (writing a
    // default file when there is no valid one); record into the file.
    void LoadOptions();
    void SaveOptions();
    void SetDefaultOptions();
    // True when the text after the path's last '.' is "nsf", any case.
    bool IsNsf(const char *path);

    nsffile_t *song;         // current playback's song, owned; null when idle
    opstate_t *options;      // the options record, owned
    uint8_t *sample_buffer;  // the buffer GetAudio hands out, owned
    int32_t frame_bytes;     // bytes per GetAudio
    int32_t samples_per_frame;
    int32_t byte_shift;  // sample count << byte_shift = byte count
};

#endif
