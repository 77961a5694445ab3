// chiplarksrc: URI source for nsf:///abs/path.nsf?N, one song of a file as
// audio/x-raw (a filesrc and a chiplarkdec inside one bin).
#ifndef CHIPLARK_GST_CHIPLARKSRC_H
#define CHIPLARK_GST_CHIPLARKSRC_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_CHIPLARK_SRC (gst_chiplark_src_get_type())
G_DECLARE_FINAL_TYPE(GstChiplarkSrc, gst_chiplark_src, GST, CHIPLARK_SRC, GstBin)

G_END_DECLS

#endif
