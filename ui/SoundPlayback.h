// The sound player child: the program that plays one sound file for the main program.
//
// The media stack (Qt Multimedia, GStreamer and its plugins, the audio device) runs in
// this child and never in the program itself, so that nothing it does (a missing
// plugin, a crash, a device that hangs) can end or stop the program. The child lives
// beside the program's executable; it is started with the file's path as its one
// argument and ends by itself with one of the codes below.
#pragma once

namespace ui {

// The child's file name, in the folder of the program's executable.
inline constexpr const char* kSoundPlayerProgram = "brivel_play_sound";

// How the child ended.
enum SoundPlayExit : int {
  kSoundPlayed = 0,       // played to its end
  kSoundNotPlayable = 1,  // missing, unreadable, not a sound, no decoder or no output
  kSoundUsage = 2,        // not started with one file path
  kSoundTimedOut = 3,     // did not end in its own length and a margin (a stuck device)
};

// A sound that does not end is stopped this long after its length has passed, or
// after kSoundUnknownLengthMs when its length never becomes known.
inline constexpr int kSoundEndMarginMs = 5000;
inline constexpr int kSoundUnknownLengthMs = 30000;

}  // namespace ui
