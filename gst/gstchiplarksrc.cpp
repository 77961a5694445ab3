// chiplarksrc: the source for song addresses, nsf:///abs/path.nsf?N.
//
// A bin of filesrc ! chiplarkdec song=N with the decoder's source pad as
// its own, so playbin and every player built on it play song N of the file
// from the address alone. As with the add-on's addresses, the last '?'
// separates the path from the song number, which is read as the command
// line reads it: plain digits, from 1. Any other number fails set_uri (and
// so the pipeline) with an error naming the address; a song beyond the
// file's count fails when the stream starts. The path is taken as written;
// when no such file exists, its %XX escapes are decoded (addresses that
// went through a URI-quoting application).
#include "gst/gstchiplarksrc.h"

#include <string>
#include <sys/stat.h>

#include "plugin/song_address.h"

struct _GstChiplarkSrc {
    GstBin parent;
    GstElement *file;
    GstElement *dec;
    gchar *uri;  // under the object lock
};

static void uri_handler_init(gpointer iface, gpointer data);

G_DEFINE_TYPE_WITH_CODE(GstChiplarkSrc, gst_chiplark_src, GST_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, uri_handler_init))

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

static GstURIType uri_type(GType) { return GST_URI_SRC; }

static const gchar *const *uri_protocols(GType) {
    static const gchar *const protocols[] = {"nsf", nullptr};
    return protocols;
}

static gchar *uri_get(GstURIHandler *handler) {
    GstChiplarkSrc *self = GST_CHIPLARK_SRC(handler);
    GST_OBJECT_LOCK(self);
    gchar *uri = g_strdup(self->uri);
    GST_OBJECT_UNLOCK(self);
    return uri;
}

static bool is_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static gboolean uri_set(GstURIHandler *handler, const gchar *uri, GError **error) {
    GstChiplarkSrc *self = GST_CHIPLARK_SRC(handler);
    if (GST_STATE(self) > GST_STATE_READY) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE,
                    "the address can only change in the READY or NULL state");
        return FALSE;
    }
    const std::string text = uri != nullptr ? uri : "";
    std::string path, number_text;
    // The path must be absolute: "nsf://" then '/'.
    if (!song_address_split(text, &path, &number_text) || path.empty() || path[0] != '/') {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI,
                    "chiplark: %s: a song address is nsf:///absolute/path.nsf?N", text.c_str());
        return FALSE;
    }
    // The number is read strictly, as the command line reads it: a typing
    // mistake is reported rather than quietly playing another song. Songs
    // count from 1; the decoder's property holds at most 255.
    long song = 0;
    if (!song_address_strict_number(number_text, &song) || song < 1 || song > 255) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI,
                    "chiplark: %s: the song number '%s' is not a whole number from 1 to 255", text.c_str(),
                    number_text.c_str());
        return FALSE;
    }
    if (!is_file(path)) {
        gchar *decoded = g_uri_unescape_string(path.c_str(), nullptr);
        if (decoded != nullptr && is_file(decoded))
            path = decoded;
        g_free(decoded);
    }
    g_object_set(self->file, "location", path.c_str(), nullptr);
    g_object_set(self->dec, "song", guint(song), nullptr);
    GST_OBJECT_LOCK(self);
    g_free(self->uri);
    self->uri = g_strdup(uri);
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

static void uri_handler_init(gpointer iface, gpointer) {
    GstURIHandlerInterface *u = static_cast<GstURIHandlerInterface *>(iface);
    u->get_type = uri_type;
    u->get_protocols = uri_protocols;
    u->get_uri = uri_get;
    u->set_uri = uri_set;
}

static void finalize(GObject *object) {
    g_free(GST_CHIPLARK_SRC(object)->uri);
    G_OBJECT_CLASS(gst_chiplark_src_parent_class)->finalize(object);
}

static void gst_chiplark_src_class_init(GstChiplarkSrcClass *klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "NSF song source", "Source/Audio",
                                          "Plays one song of an NSF file from its address nsf:///path.nsf?N",
                                          "the chiplark developers <https://chiplark.example.org/>");
}

static void gst_chiplark_src_init(GstChiplarkSrc *self) {
    self->file = gst_element_factory_make("filesrc", "file");
    self->dec = gst_element_factory_make("chiplarkdec", "dec");
    GstPad *target = nullptr;
    if (self->file != nullptr && self->dec != nullptr) {
        gst_bin_add_many(GST_BIN(self), self->file, self->dec, nullptr);
        gst_element_link(self->file, self->dec);
        target = gst_element_get_static_pad(self->dec, "src");
    }
    GstPad *ghost =
        target != nullptr ? gst_ghost_pad_new("src", target) : gst_ghost_pad_new_no_target("src", GST_PAD_SRC);
    if (target != nullptr)
        gst_object_unref(target);
    gst_element_add_pad(GST_ELEMENT(self), ghost);
}
