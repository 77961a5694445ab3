// InputPlugin: the host player's side of the add-on interface, declared as far
// as the add-on relies on it.
//
// The host loads the add-on image, calls its one export NewPlugin and drives
// the object it returns through the virtual operations below. The slot order
// of the virtual table is part of the interface: the host calls by slot, so
// neither the order nor the set of virtuals may change. Calling order the
// add-on relies on: Init once first; Cleanup before the object is deleted;
// GetAudio only after a successful InitPlaying, until the next InitPlaying or
// Cleanup. The audio buffer stays owned by the add-on.
//
// New playlist entries go to host_target as a BMessage with what-code
// B_PLUGIN_NEW_ENTRY holding a string "FileName" and, for some entries, an
// int32 "SongId" (the id of the entry they are to be placed before).
#ifndef CHIPLARK_PLUGIN_INPUTPLUGIN_H
#define CHIPLARK_PLUGIN_INPUTPLUGIN_H

#include <SupportDefs.h>

class BHandler;
class BMimeType;

// What-code of the message that hands the host a new playlist entry.
enum : uint32 { B_PLUGIN_NEW_ENTRY = 902 };

// Size of the host's title field; the add-on writes at most 51 bytes of it
// (with the terminator).
enum : int32 { B_PLUGIN_TITLE_SIZE = 256, B_PLUGIN_TITLE_MAX = 51 };

struct PluginConstructorStruct {
    int32 plugin_code;   // set by NewPlugin
    int32 host_version;  // the host's own; the add-on does not read it
};

// The host's per-entry record. The host's own fields lie between the ones
// the add-on uses; the add-on leaves them alone.
struct PlayerInfoStruct {
    char title[B_PLUGIN_TITLE_SIZE];  // entry title, written by GetSongInfo
    int32 info_code;                  // set to 3 by InitPlaying
    int32 host_reserved1;
    int32 sample_bits;       // 8 or 16
    int32 sample_rate;       // Hz
    uint8 stereo;            // flag
    uint8 unsigned_samples;  // flag: 8-bit samples centred on 128
    uint8 host_reserved2[2];
    int32 host_reserved3;
    int32 song_id;  // the host's id of the entry; read only
};

class InputPlugin {
public:
    InputPlugin() = default;
    virtual ~InputPlugin() {}

    virtual void Init() = 0;
    virtual void Cleanup() {}
    virtual void *GetUserData() { return nullptr; }
    virtual void SetUserData(void *) {}
    virtual bool About(bool query) = 0;
    virtual bool Prefs(bool query) = 0;
    virtual bool Edit(const char *path, bool query) = 0;
    virtual bool GetMimeType(BMimeType *type, int index) = 0;
    virtual bool IsOur(const char *path) = 0;
    virtual bool GetSongInfo(const char *path, PlayerInfoStruct *info) = 0;
    virtual void AbortPlaying() = 0;
    virtual void Pause(bool pause) = 0;
    virtual void NewSpeed(long speed) = 0;
    virtual void NewVolume(long volume) = 0;
    virtual void NewPanning(long) {}
    virtual bool CanCrossFade(char *, char *) { return true; }
    virtual bool InitPlaying(const char *path, PlayerInfoStruct *info) = 0;
    virtual int32 GetAudio(char **out, int requested) = 0;
    virtual void JumpTo(long position) = 0;
    virtual void CleanupPlaying() = 0;

    const char *plugin_name = nullptr;
    const char *plugin_info = nullptr;
    BHandler *host_target = nullptr;  // set by the host
    uint8 host_flag = 0;
};

// The add-on's one export, looked up by the host with this C name.
extern "C" InputPlugin *NewPlugin(PluginConstructorStruct *info);
typedef InputPlugin *(*new_plugin_func)(PluginConstructorStruct *info);

#endif
