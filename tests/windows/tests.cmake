# The suite finds the caption's fallback font beside itself, as the game does.
add_custom_command(TARGET ferundo_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${FERUNDO_BUNDLED_FONT} $<TARGET_FILE_DIR:ferundo_tests>/DejaVuSans-Bold.ttf)
