// The pictures built into the program.
#pragma once

namespace resources {

// The splash window's 400 x 270 picture.
extern const char* const kSplashPicture;

}  // namespace resources
