/*
 * Draws the menu button's text with the desktop's font code.
 */
#include "desktop/button_font.hpp"
#include "menu/button.hpp"
#include "replay/caption.hpp"

namespace ferundo::replay {

Image buttonCaption() { return ferundo::buttonCaption(BUTTON_TEXT); }

}  // namespace ferundo::replay
