// Commands: the work behind `chiplark play` and `chiplark export`, shared
// with `chiplark demo`.
//
// Both drive the plugin as the desktop player does: InitPlaying on the
// entry, then GetAudio once per frame (Render). Every function prints its
// own one-line message naming the entry on failure and returns the process
// exit code (Cli.h).
#ifndef CHIPLARK_HOST_COMMANDS_H
#define CHIPLARK_HOST_COMMANDS_H

#include <string>
#include <vector>

#include "host/Entry.h"
#include "host/HostPlugin.h"
#include "host/Output.h"
#include "host/Render.h"

// Renders one song into a prepared output (plan_output) and puts it in
// place; on failure the output is dropped and nothing the user had is
// touched. progress: draw a progress bar on stderr.
int export_song(HostPlugin &host, const Entry &entry, const RenderSettings &settings, OutputPlan *plan, bool progress);

// Plays the song on the default audio device until its end (or forever
// when settings.endless; Ctrl-C exits 130), with a status line on a
// terminal. Answers kExitNoAudio without a device, saying nothing: the
// demo then says so and exports instead, and the play command exits 1.
int play_entry(HostPlugin &host, const Entry &entry, const RenderSettings &settings);
constexpr int kExitNoAudio = 3;

#endif
