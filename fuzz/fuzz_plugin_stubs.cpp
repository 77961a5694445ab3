// The window entry points, which the fuzz targets never open: the plugin
// object is built without ui/, so these stand in for PluginWindows.cpp.
#include "plugin/ChiplarkPlugin.h"

bool ChiplarkPlugin::About(bool query) { return query; }
bool ChiplarkPlugin::Prefs(bool query) { return query; }
bool ChiplarkPlugin::Edit(const char *, bool query) { return query; }
