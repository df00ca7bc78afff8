#pragma once

#include "core/image.hpp"

namespace ferundo::replay {

// The button's caption as this build of the tool draws it: with the system's
// fonts natively, and under WebAssembly the picture the native build drew,
// kept in the program, so both write the same shots. Throws Failure.
Image buttonCaption();

}  // namespace ferundo::replay
