// chiplarkdec: NSF decoder element. Takes a whole NSF file (audio/x-nsf, or
// audio/x-nsfe from the plug-in's own typefinder) and gives one song as
// mono audio/x-raw: S16 in machine order, or U8 for 8-bit options.
//
// The element collects every buffer of the file until the upstream
// end-of-stream (push mode: NSF files are small, and the emulation needs
// the whole image before its first frame). It then runs `chiplark stream`
// as a child process with the file's bytes on its standard input and pushes
// the child's PCM from its own source-pad task. The emulation never runs in
// the player's process: any number of streams play at once, and a tune
// that crashes or hangs its child ends as an error message on the bus.
//
// Seeking: flushing TIME seeks, once the stream's rate is known. A seek
// ends the child and starts a new one that renders from the song's start
// at full speed and sends PCM from the first sample at or after the
// position, so the samples equal those of an unbroken render.
#ifndef CHIPLARK_GST_CHIPLARKDEC_H
#define CHIPLARK_GST_CHIPLARKDEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_CHIPLARK_DEC (gst_chiplark_dec_get_type())
G_DECLARE_FINAL_TYPE(GstChiplarkDec, gst_chiplark_dec, GST, CHIPLARK_DEC, GstElement)

G_END_DECLS

#endif
