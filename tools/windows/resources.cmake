# Both programs' resources, through windres: the game's icon from
# data/ferundo.svg (rsvg-convert, then icotool), a version and a manifest.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(svg ${PROJECT_SOURCE_DIR}/data/ferundo.svg)
set(icon ${CMAKE_CURRENT_BINARY_DIR}/ferundo.ico)
set(icon_sizes 16 20 24 32 40 48 64 128 256)
set(icon_pngs)
foreach(size IN LISTS icon_sizes)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icon/ferundo-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icon
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
    DEPENDS ${svg} VERBATIM)
  # 256 px as PNG inside the icon, as Windows' own icons keep it: a fraction of the bitmap's size.
  if(size EQUAL 256)
    list(APPEND icon_pngs -r ${png})
  else()
    list(APPEND icon_pngs ${png})
  endif()
endforeach()
list(TRANSFORM icon_sizes PREPEND ${CMAKE_CURRENT_BINARY_DIR}/icon/ferundo- OUTPUT_VARIABLE icon_files)
list(TRANSFORM icon_files APPEND .png)
add_custom_command(OUTPUT ${icon} COMMAND ${ICOTOOL} -c -o ${icon} ${icon_pngs} DEPENDS ${icon_files} VERBATIM)
# The programs are made in other folders, which see the icon only through a target.
add_custom_target(ferundo_icon DEPENDS ${icon})

set(FERUNDO_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(FERUNDO_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE FERUNDO_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set(FERUNDO_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/ferundo.manifest)
configure_file(ferundo.manifest ${FERUNDO_MANIFEST} @ONLY)
set(FERUNDO_ICON ${icon})

function(ferundo_resources target description)
  set(FERUNDO_PROGRAM ${target})
  set(FERUNDO_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${icon};${FERUNDO_MANIFEST}")
  add_dependencies(${target} ferundo_icon)
endfunction()
ferundo_resources(ferundo "Ферундо, a small platform game")
ferundo_resources(ferundo-replay "Ferundo's replay tool: a run's frames as CSV, pictures or a window")
