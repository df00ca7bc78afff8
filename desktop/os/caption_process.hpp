#pragma once

#include <future>
#include <string>

#include "core/image.hpp"

namespace ferundo {

// The button's caption (buttonCaption) drawn while the window opens, handed
// over by get(), which throws what buttonCaption would. Where there is fork,
// it is drawn by a child process: fontconfig's start-up and SDL's share no
// address space there, so neither slows the other; elsewhere on a thread.
// Best called before any other thread starts.
std::future<Image> captionAside(const std::string& text);

}  // namespace ferundo
