// The GStreamer plug-in "chiplark": the NSF decoder chiplarkdec, the song
// address source chiplarksrc (nsf://), and a typefinder for NSFe files.
// GStreamer's own typefinders already recognise NSF ("NESM" 0x1A) as
// audio/x-nsf; NSFe ("NSFE", a chunked variant) has none, so the plug-in
// brings its own.
#include <gst/gst.h>

#include <cstring>

#include "gst/gstchiplarkdec.h"
#include "gst/gstchiplarksrc.h"

static void find_nsfe(GstTypeFind *find, gpointer) {
    const guint8 *data = gst_type_find_peek(find, 0, 4);
    if (data != nullptr && std::memcmp(data, "NSFE", 4) == 0) {
        GstCaps *caps = gst_caps_new_empty_simple("audio/x-nsfe");
        gst_type_find_suggest(find, GST_TYPE_FIND_MAXIMUM, caps);
        gst_caps_unref(caps);
    }
}

static gboolean plugin_init(GstPlugin *plugin) {
    GstCaps *caps = gst_caps_new_empty_simple("audio/x-nsfe");
    gboolean ok =
        gst_type_find_register(plugin, "audio/x-nsfe", GST_RANK_PRIMARY, find_nsfe, "nsfe", caps, nullptr, nullptr);
    gst_caps_unref(caps);
    ok = ok && gst_element_register(plugin, "chiplarkdec", GST_RANK_PRIMARY, GST_TYPE_CHIPLARK_DEC);
    ok = ok && gst_element_register(plugin, "chiplarksrc", GST_RANK_PRIMARY, GST_TYPE_CHIPLARK_SRC);
    return ok;
}

#define PACKAGE "chiplark"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, chiplark,
                  "NES/Famicom music (NSF, NSFe) through the chiplark command", plugin_init, CHIPLARK_VERSION,
                  "unknown", "chiplark", "https://chiplark.example.org/")
