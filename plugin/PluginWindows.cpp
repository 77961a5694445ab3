// PLACEHOLDER: the add-on's window entry points (Prefs, About, Edit) until
// the windows land; the windows replace this whole file. A query answers
// true as the host expects; otherwise nothing opens and the answer is false.
#include "plugin/ChiplarkPlugin.h"

bool ChiplarkPlugin::About(bool query) { return query; }

bool ChiplarkPlugin::Prefs(bool query) { return query; }

bool ChiplarkPlugin::Edit(const char *, bool query) { return query; }
