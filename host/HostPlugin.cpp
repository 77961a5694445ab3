// HostPlugin: add-on loading, the new-entry looper and playlist building.
#include "host/HostPlugin.h"

#include <Looper.h>
#include <Message.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// What-code of the marker the host posts after a GetSongInfo call: when the
// looper reaches it, every entry posted during the call has been collected.
static constexpr uint32 kSyncMarker = B_FOURCC("SYNC");

// The host_target: a looper that collects new-entry messages.
class EntryCollector : public BLooper {
public:
    EntryCollector() : BLooper("host playlist") {}

    void MessageReceived(BMessage *message) override {
        if (message->what == B_PLUGIN_NEW_ENTRY) {
            const char *name = nullptr;
            if (message->FindString("FileName", &name) != B_OK)
                return;
            int32 id = -1;
            if (message->FindInt32("SongId", &id) != B_OK)
                id = -1;
            std::lock_guard<std::mutex> lk(mutex_);
            posted_.emplace_back(name, id);
        } else if (message->what == kSyncMarker) {
            std::lock_guard<std::mutex> lk(mutex_);
            synced_ = true;
            cv_.notify_all();
        } else {
            BLooper::MessageReceived(message);
        }
    }

    // Waits until everything posted so far has been collected, and takes it.
    std::vector<std::pair<std::string, int32_t>> Drain() {
        {
            std::lock_guard<std::mutex> lk(mutex_);
            synced_ = false;
        }
        PostMessage(kSyncMarker);
        std::unique_lock<std::mutex> lk(mutex_);
        cv_.wait(lk, [this] { return synced_; });
        std::vector<std::pair<std::string, int32_t>> out;
        out.swap(posted_);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool synced_ = false;
    std::vector<std::pair<std::string, int32_t>> posted_;
};

std::string executable_folder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool is_song_address(const std::string &entry) {
    return entry.size() >= 6 && strncasecmp(entry.c_str(), "nsf://", 6) == 0;
}

HostPlugin::HostPlugin() = default;

HostPlugin::~HostPlugin() {
    if (plugin_ != nullptr) {
        plugin_->Cleanup();
        delete plugin_;
    }
    if (collector_ != nullptr) {
        collector_->Lock();
        collector_->Quit();
    }
    // The image stays mapped: windows may still be unwinding their threads.
}

bool HostPlugin::Load(std::string *error) {
    const std::string folder = executable_folder();
    const std::string candidates[] = {
        folder + "/chiplark.so",
        folder + "/../lib/chiplark/add-ons/chiplark.so",
    };
    std::string reasons;
    for (const std::string &path : candidates) {
        if (!file_exists(path))
            continue;
        image_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (image_ != nullptr)
            break;
        reasons = dlerror();
    }
    if (image_ == nullptr) {
        *error = reasons.empty() ? "the add-on chiplark.so was not found beside " + folder +
                                       " or in " + folder + "/../lib/chiplark/add-ons"
                                 : "cannot load the add-on: " + reasons;
        return false;
    }
    auto make = reinterpret_cast<new_plugin_func>(dlsym(image_, "NewPlugin"));
    if (make == nullptr) {
        *error = "the add-on has no NewPlugin export";
        return false;
    }
    PluginConstructorStruct info{};
    plugin_ = make(&info);
    if (plugin_ == nullptr) {
        *error = "the add-on's NewPlugin gave no plugin";
        return false;
    }
    collector_ = new EntryCollector();
    collector_->Run();
    plugin_->host_target = collector_;
    plugin_->Init();
    return true;
}

bool HostPlugin::Ask(const std::string &entry, int32_t id, std::string *title,
                     std::vector<std::pair<std::string, int32_t>> *posted) {
    PlayerInfoStruct info{};
    info.song_id = id;
    bool ok = plugin_->GetSongInfo(entry.c_str(), &info);
    std::vector<std::pair<std::string, int32_t>> got = collector_->Drain();
    if (posted != nullptr)
        posted->swap(got);
    if (ok && title != nullptr)
        title->assign(info.title, strnlen(info.title, sizeof info.title));
    return ok;
}

// The file part of an entry (the whole entry for a plain path).
static std::string file_part(const std::string &entry) {
    if (!is_song_address(entry))
        return entry;
    size_t mark = entry.rfind('?');
    return mark == std::string::npos || mark < 6 ? entry.substr(6) : entry.substr(6, mark - 6);
}

std::string HostPlugin::Diagnose(const std::string &entry) {
    if (is_song_address(entry) && entry.rfind('?') == std::string::npos)
        return entry + ": a song address needs '?' and a song number after the file path";
    std::string file = file_part(entry);
    // The loader also tries the name with ".nsf" appended.
    if (!file_exists(file) && !(file.find('.') == std::string::npos && file_exists(file + ".nsf")))
        return entry + ": no such file";
    std::vector<std::pair<std::string, int32_t>> posted;
    if (!Ask(file, 0, nullptr, &posted))
        return entry + ": not an NSF file (or it cannot be read)";
    if (is_song_address(entry)) {
        long number = std::strtol(entry.c_str() + entry.rfind('?') + 1, nullptr, 10);
        return entry + ": song " + std::to_string(number) + " is beyond the file's " +
               std::to_string(posted.size() + 1) + " songs";
    }
    return entry + ": the add-on cannot read this entry";
}

bool HostPlugin::Check(const std::string &entry, std::string *title, std::string *error) {
    if (Ask(entry, 0, title, nullptr))
        return true;
    *error = Diagnose(entry);
    return false;
}

bool HostPlugin::Expand(const std::string &file, std::vector<PlaylistEntry> *entries,
                        std::string *error) {
    // The asking entry's id: the playlist has one entry so far.
    constexpr int32_t kFileId = 1;
    std::string title;
    std::vector<std::pair<std::string, int32_t>> posted;
    if (!Ask(file, kFileId, &title, &posted)) {
        *error = Diagnose(file);
        return false;
    }
    struct Slot {
        PlaylistEntry entry;
        int32_t id;
    };
    std::vector<Slot> list{{{file, title}, kFileId}};
    int32_t next_id = kFileId + 1;
    for (auto &[address, before] : posted) {
        Slot slot{{address, ""}, next_id++};
        auto at = list.end();
        if (before >= 0)
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->id == before) {
                    at = it;
                    break;
                }
        list.insert(at, slot);
    }
    for (Slot &slot : list) {
        if (slot.entry.address != file && !Ask(slot.entry.address, 0, &slot.entry.title, nullptr)) {
            *error = slot.entry.address + ": the add-on gives no title for this song";
            return false;
        }
        entries->push_back(slot.entry);
    }
    return true;
}
