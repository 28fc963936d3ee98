/*
 * Names the splash picture by its path among the built-in resources.
 */
#include "resources/Images.h"

namespace resources {

const char* const kSplashPicture = ":/images/splash.png";

}  // namespace resources
