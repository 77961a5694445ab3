// Mpris: the two MPRIS interfaces over GDBus, dispatched from a private
// main context that the player loop iterates.
#include "host/Mpris.h"

#include "host/Text.h"

#include <gio/gio.h>

#include <sys/stat.h>
#include <unistd.h>

// Both interfaces are registered at this one path, and the signals are sent from it too.
static constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
static constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
static constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
// own_name appends ".instance" and the process id to this when the plain name cannot be had.
static constexpr char kBusName[] = "org.mpris.MediaPlayer2.chiplark";
// Track ids are object paths below this one; MPRIS reserves NoTrack.
static constexpr char kTrackPathPrefix[] = "/org/chiplark/track/";
static constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The part of the MPRIS D-Bus interface this player offers: no track list,
// no playlists, no rate other than 1, no loop or shuffle switches.
static constexpr char kIntrospection[] = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// What the bus callbacks and the player's calls share. The callbacks get a pointer to this object
// as user_data, so it must stay at one address until release has unregistered them. No lock is
// needed: the callbacks run only while the player's thread iterates the context, in Poll or
// release. Bus calls never change the playback fields; they only append commands, and the Set
// methods store what the player reports back.
struct Mpris::State {
    // Private to this object, so iterating it runs no one else's sources, and nothing is
    // dispatched until someone iterates it.
    GMainContext *context = nullptr;
    GDBusConnection *connection = nullptr;
    GDBusNodeInfo *node = nullptr;
    // Registration ids from GDBus; 0 means not registered, which release relies on.
    guint root_id = 0, player_id = 0;
    // Asked at each read of Position, so no stored position can go stale. An empty function reads
    // as 0.
    std::function<int64_t()> position_us;
    // Filled by method_call and set_property in the order the calls arrive, and emptied by Poll.
    std::vector<MprisCommand> commands;
    MprisTrack track;
    // have_track turns true at the first SetTrack and never goes back. Until then CanPlay,
    // CanPause and CanSeek read false and the metadata holds only the NoTrack id.
    bool have_track = false, can_next = false, can_previous = false;
    MprisStatus status = MprisStatus::Stopped;
    // The last volume given to SetVolume, not the last one a client asked for.
    double volume = 1.0;
};

// Id 3 gives "/org/chiplark/track/3". SetPosition compares a client's track id with this same
// text, so metadata and method_call must both build it here.
static std::string track_path(int32_t id) { return kTrackPathPrefix + std::to_string(id); }

// Bus strings must be UTF-8, and an applet may show them on a terminal;
// titles in NSF files are whatever the ripper typed, control bytes
// included. They get the cleaning the terminal gets.
static GVariant *valid_string(const std::string &text) { return g_variant_new_string(safe_text(text).c_str()); }

// Builds the a{sv} dictionary for both the Metadata property and the PropertiesChanged signal, so
// the two cannot differ. The result is a floating reference which the receiver takes over. Fields
// that are empty or unknown are left out rather than sent as empty values.
static GVariant *metadata(const Mpris::State &s) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    if (!s.have_track) {
        g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kNoTrack));
        return g_variant_builder_end(&b);
    }
    const MprisTrack &t = s.track;
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(track_path(t.id).c_str()));
    // A length of 0 means unknown, and clients would take a 0 on the bus for a real length.
    if (t.length_us > 0)
        g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(t.length_us));
    g_variant_builder_add(&b, "{sv}", "xesam:title", valid_string(t.title));
    // xesam:artist is a list of strings in the metadata standard, so the one name goes out as an
    // array of one. The array takes its element type from that child, which is why the type
    // argument may be null.
    if (!t.artist.empty()) {
        GVariant *one = valid_string(t.artist);
        g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_array(nullptr, &one, 1));
    }
    if (!t.album.empty())
        g_variant_builder_add(&b, "{sv}", "xesam:album", valid_string(t.album));
    if (t.track_number > 0)
        g_variant_builder_add(&b, "{sv}", "xesam:trackNumber", g_variant_new_int32(t.track_number));
    // A file URI needs an absolute path, so a relative one is first resolved against the working
    // directory. The conversion can fail and return null; the entry is then left out, and g_free
    // accepts the null. The URI is percent-escaped ASCII, so it needs no safe_text.
    if (!t.path.empty()) {
        gchar *absolute = g_canonicalize_filename(t.path.c_str(), nullptr);
        gchar *uri = g_filename_to_uri(absolute, nullptr, nullptr);
        if (uri != nullptr)
            g_variant_builder_add(&b, "{sv}", "xesam:url", g_variant_new_string(uri));
        g_free(uri);
        g_free(absolute);
    }
    return g_variant_builder_end(&b);
}

static const char *status_name(MprisStatus status) {
    switch (status) {
    case MprisStatus::Playing: return "Playing";
    case MprisStatus::Paused: return "Paused";
    case MprisStatus::Stopped: return "Stopped";
    }
    // Reached only by a value outside the enum; it keeps a valid status word on the bus.
    return "Stopped";
}

// The -1 makes GLib count up to the null that ends the array, so each list passed here must end
// with one.
static GVariant *string_list(const char *const *items) { return g_variant_new_strv(items, -1); }

// Answers one property read from the state as it stands, during a Poll. A floating value is
// returned for GDBus to take over; null is allowed only together with a set error, as at the end.
static GVariant *get_property(GDBusConnection *, const gchar *, const gchar *, const gchar *interface,
                              const gchar *name, GError **error, gpointer user_data) {
    const Mpris::State &s = *static_cast<Mpris::State *>(user_data);
    const std::string n = name;
    if (g_strcmp0(interface, kRootInterface) == 0) {
        static const char *const kSchemes[] = {"file", nullptr};
        static const char *const kTypes[] = {"audio/x-nsf", nullptr};
        if (n == "CanQuit")
            return g_variant_new_boolean(TRUE);
        if (n == "CanRaise" || n == "HasTrackList")
            return g_variant_new_boolean(FALSE);
        if (n == "Identity")
            return g_variant_new_string("chiplark");
        if (n == "SupportedUriSchemes")
            return string_list(kSchemes);
        if (n == "SupportedMimeTypes")
            return string_list(kTypes);
    } else {
        if (n == "PlaybackStatus")
            return g_variant_new_string(status_name(s.status));
        if (n == "Rate" || n == "MinimumRate" || n == "MaximumRate")
            return g_variant_new_double(1.0);
        if (n == "Metadata")
            return metadata(s);
        if (n == "Volume")
            return g_variant_new_double(s.volume);
        if (n == "Position")
            return g_variant_new_int64(s.position_us ? s.position_us() : 0);
        if (n == "CanGoNext")
            return g_variant_new_boolean(s.can_next);
        if (n == "CanGoPrevious")
            return g_variant_new_boolean(s.can_previous);
        // These three follow have_track alone, so they stay true while playback is stopped.
        if (n == "CanPlay" || n == "CanPause" || n == "CanSeek")
            return g_variant_new_boolean(s.have_track);
        if (n == "CanControl")
            return g_variant_new_boolean(TRUE);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

// Only Volume is declared writable, so the interface name is not looked at. The new value is
// queued, not stored: a client that reads Volume back gets the old one until the player calls
// SetVolume, which also sends the change signal.
static gboolean set_property(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *name,
                             GVariant *value, GError **error, gpointer user_data) {
    Mpris::State &s = *static_cast<Mpris::State *>(user_data);
    if (g_strcmp0(name, "Volume") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        // The test below is written as !(v > 0.0) so that NaN also becomes 0. A request for 1.7
        // becomes 1.0, and -0.5 becomes 0.
        double v = g_variant_get_double(value);
        // MPRIS lets clients ask for any value; below 0 means silence, and
        // this player never amplifies past the add-on's own level.
        if (!(v > 0.0))
            v = 0.0;
        if (v > 1.0)
            v = 1.0;
        // The middle 0 fills the time field, which this kind of command does not use.
        s.commands.push_back({MprisCommand::Kind::SetVolume, 0, v});
        return TRUE;
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", name);
    return FALSE;
}

// Turns a method call into a queued command and replies at once, so a reply means the request was
// received, not that it has been carried out. Each path must answer the invocation exactly once,
// because the answer uses it up; a path without one would leave the client waiting for its
// timeout.
static void method_call(GDBusConnection *, const gchar *, const gchar *, const gchar *interface, const gchar *method,
                        GVariant *parameters, GDBusMethodInvocation *invocation, gpointer user_data) {
    Mpris::State &s = *static_cast<Mpris::State *>(user_data);
    using K = MprisCommand::Kind;
    const std::string m = method;
    if (g_strcmp0(interface, kRootInterface) == 0) {
        if (m == "Quit")
            s.commands.push_back({K::Quit});
        g_dbus_method_invocation_return_value(invocation, nullptr);  // Raise: no window
        return;
    }
    if (m == "OpenUri") {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                              "chiplark plays the queue it was started with");
        return;
    }
    if (m == "Next") {
        if (s.can_next)  // MPRIS: no effect when CanGoNext is false
            s.commands.push_back({K::Next});
    } else if (m == "Previous") {
        if (s.can_previous)
            s.commands.push_back({K::Previous});
    } else if (m == "Pause") {
        s.commands.push_back({K::Pause});
    } else if (m == "PlayPause") {
        s.commands.push_back({K::PlayPause});
    } else if (m == "Stop") {
        s.commands.push_back({K::Stop});
    } else if (m == "Play") {
        s.commands.push_back({K::Play});
    } else if (m == "Seek") {
        // The offset is in microseconds and may be negative to go back: -5000000 asks for five
        // seconds earlier. It is passed on without being limited to the track.
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        s.commands.push_back({K::Seek, offset});
    } else if (m == "SetPosition") {
        // The & in the format borrows the string from parameters, so it must not be freed nor kept
        // after this call. With a length of 180000000, a position of 180000000 is accepted and
        // 180000001 is dropped; with an unknown length there is no upper limit. A dropped request
        // still gets a normal reply.
        const gchar *track = nullptr;
        gint64 position = 0;
        g_variant_get(parameters, "(&ox)", &track, &position);
        // A position for another track than the one playing is stale: ignored,
        // as are positions outside the track.
        if (s.have_track && track_path(s.track.id) == track && position >= 0 &&
            (s.track.length_us <= 0 || position <= s.track.length_us))
            s.commands.push_back({K::SetPosition, position});
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// One table serves both interfaces, which is why the handlers are told the interface name.
static const GDBusInterfaceVTable kVTable = {method_call, get_property, set_property, {nullptr}};

// RequestName's flag and answer (the numbers D-Bus defines): fail
// rather than wait in the queue for a name someone else holds.
static constexpr guint32 kDoNotQueue = 4;
static constexpr guint32 kPrimaryOwner = 1;

// Blocks until the bus answers or the default timeout passes, which is acceptable only because
// Start is its one user. A failed call and a refusal both give false.
static bool request_name(GDBusConnection *connection, const std::string &name) {
    GVariant *reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr)
        return false;
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    // Unlike the floating argument, which the call consumes, the reply is owned here.
    g_variant_unref(reply);
    return answer == kPrimaryOwner;
}

// The plain name, or, when another chiplark holds it, the name MPRIS gives
// each further instance: the plain one with ".instance" and the process id.
// The bus drops the name when the connection closes.
static bool own_name(GDBusConnection *connection) {
    // Any failure of the first request leads to the second, not just a name already held. Process
    // 4321 would ask for "org.mpris.MediaPlayer2.chiplark.instance4321".
    return request_name(connection, kBusName) ||
           request_name(connection, std::string(kBusName) + ".instance" + std::to_string(getpid()));
}

// The session bus address, without ever starting a bus: the environment's
// address, or the per-user socket that systemd and dbus-user-session provide.
static std::string session_address() {
    // A set address is used as it is, without checking that a bus answers there; the connection
    // attempt in Start finds that out.
    const char *env = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (env != nullptr && *env != '\0')
        return env;
    const char *runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return "";
    std::string socket = std::string(runtime) + "/bus";
    // The file must exist and be a socket; otherwise the result is empty and Start gives up before
    // making any state.
    struct stat st;
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return "";
    // Characters such as commas and semicolons separate parts of a D-Bus address, so the path is
    // escaped. With /run/user/1000 the result is "unix:path=/run/user/1000/bus".
    gchar *escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

// Everything Start made, in reverse; safe on a half-made state.
static void release(Mpris::State &s) {
    // The objects are unregistered before the connection is closed, since their callbacks point at
    // this state, which the caller frees next.
    if (s.connection != nullptr) {
        if (s.root_id != 0)
            g_dbus_connection_unregister_object(s.connection, s.root_id);
        if (s.player_id != 0)
            g_dbus_connection_unregister_object(s.connection, s.player_id);
        g_dbus_connection_close_sync(s.connection, nullptr, nullptr);
        g_object_unref(s.connection);
    }
    if (s.node != nullptr)
        g_dbus_node_info_unref(s.node);
    if (s.context != nullptr) {
        // Let the idle callbacks that release the closures run.
        while (g_main_context_iteration(s.context, FALSE)) {}
        g_main_context_unref(s.context);
    }
}

// Defined here and not in the header, because the unique_ptr needs the complete State, which only
// this file has.
Mpris::Mpris() = default;

Mpris::~Mpris() {
    if (state_)
        release(*state_);
}

// Either everything is ready, or all of it is undone and the state is empty again, so a later call
// may try afresh. A second call after success does nothing: its position function is dropped.
bool Mpris::Start(std::function<int64_t()> position_us) {
    if (state_)
        return active();
    const std::string address = session_address();
    if (address.empty())
        return false;
    state_ = std::make_unique<State>();
    State &s = *state_;
    s.position_us = std::move(position_us);
    s.context = g_main_context_new();
    // Method calls are dispatched in the context that is the
    // thread default while they are set up: the player's own.
    g_main_context_push_thread_default(s.context);
    // From here to the pop there must be no return, or the private context would stay the thread's
    // default.
    bool ok = false;
    GError *error = nullptr;
    s.connection =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (s.connection != nullptr) {
        // A bus that goes away ends the remote control, not the player.
        g_dbus_connection_set_exit_on_close(s.connection, FALSE);
        s.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        if (s.node != nullptr) {
            // The interfaces are taken by their order in the XML: 0 is the root one, 1 the player.
            // They are registered before the name is requested, so a client that sees the name
            // appear finds the objects already there.
            s.root_id = g_dbus_connection_register_object(s.connection, kObjectPath, s.node->interfaces[0], &kVTable,
                                                          &s, nullptr, nullptr);
            s.player_id = g_dbus_connection_register_object(s.connection, kObjectPath, s.node->interfaces[1], &kVTable,
                                                            &s, nullptr, nullptr);
            ok = s.root_id != 0 && s.player_id != 0;
        }
        if (ok)
            ok = own_name(s.connection);
    }
    // The reason for a failed connection is discarded, as Start reports nothing but false.
    g_clear_error(&error);
    g_main_context_pop_thread_default(s.context);
    if (!ok) {
        release(s);
        state_.reset();
        return false;
    }
    return true;
}

// True from a successful Start until destruction. It does not test whether the bus is still
// connected; signals that then fail are dropped where they are sent.
bool Mpris::active() const { return state_ && state_->connection != nullptr; }

std::vector<MprisCommand> Mpris::Poll() {
    std::vector<MprisCommand> out;
    if (!state_)
        return out;
    // FALSE means do not wait: each turn runs what is ready, and the loop ends when nothing is
    // left. Callbacks run inside it and append to the commands, so the swap must come after.
    while (g_main_context_iteration(state_->context, FALSE)) {}
    out.swap(state_->commands);
    return out;
}

// Broadcasts the changed Player properties; the null destination means every listener. The builder
// is consumed by g_variant_new, so callers must neither clear nor reuse it. The last null stands
// for an empty list of invalidated properties, as new values are always included. A failed
// emission is ignored, so it cannot disturb playback.
static void emit_changed(Mpris::State &s, GVariantBuilder *changed) {
    GError *error = nullptr;
    g_dbus_connection_emit_signal(s.connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", g_variant_new("(sa{sv}as)", kPlayerInterface, changed, nullptr),
                                  &error);
    g_clear_error(&error);
}

// Unlike SetStatus and SetVolume this always signals, even for the same track. The state is stored
// first because metadata reads it.
void Mpris::SetTrack(const MprisTrack &track, bool can_next, bool can_previous) {
    if (!active())
        return;
    State &s = *state_;
    s.track = track;
    s.have_track = true;
    s.can_next = can_next;
    s.can_previous = can_previous;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&changed, "{sv}", "Metadata", metadata(s));
    g_variant_builder_add(&changed, "{sv}", "CanGoNext", g_variant_new_boolean(can_next));
    g_variant_builder_add(&changed, "{sv}", "CanGoPrevious", g_variant_new_boolean(can_previous));
    // The same value get_property now gives, since have_track has just become true. Clients that
    // cached false before the first track need to be told.
    g_variant_builder_add(&changed, "{sv}", "CanPlay", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&changed, "{sv}", "CanPause", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&changed, "{sv}", "CanSeek", g_variant_new_boolean(TRUE));
    emit_changed(s, &changed);
}

// Repeating the current status sends nothing, so it may be called on every turn of the loop. The
// state begins as Stopped, so a first SetStatus(Stopped) is silent too.
void Mpris::SetStatus(MprisStatus status) {
    if (!active() || state_->status == status)
        return;
    state_->status = status;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(status_name(status)));
    emit_changed(*state_, &changed);
}

// Also how a client's own volume request becomes visible on the bus. The comparison is exact, and
// since the state begins at 1.0, a first call with 1.0 sends nothing.
void Mpris::SetVolume(double volume) {
    if (!active() || state_->volume == volume)
        return;
    state_->volume = volume;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&changed, "{sv}", "Volume", g_variant_new_double(volume));
    emit_changed(*state_, &changed);
}

// Clients advance the position themselves while playing and MPRIS does not announce it through
// PropertiesChanged, so a jump needs this signal. The position is not stored; later reads still
// ask position_us.
void Mpris::Seeked(int64_t position_us) {
    if (!active())
        return;
    GError *error = nullptr;
    g_dbus_connection_emit_signal(state_->connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", gint64(position_us)), &error);
    g_clear_error(&error);
}
