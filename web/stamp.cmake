# Names a build of the page: a hash of its files goes into index.html and
# sw.js, so that every file the page loads asks for this build, and a new
# build is a new service worker with a cache of its own.
# cmake -DDIR=PAGE_FOLDER -DSOURCE=WEB_SOURCES -P stamp.cmake
set(hashes "")
foreach(file page.js share.js board.js race.js studio.js ferundo.js ferundo.wasm manifest.webmanifest ferundo.svg ferundo-192.png ferundo-512.png)
  file(SHA256 "${DIR}/${file}" hash)
  string(APPEND hashes "${hash} ${file}\n")
endforeach()
foreach(file index.html studio.html sw.js)
  file(SHA256 "${SOURCE}/${file}" hash)
  string(APPEND hashes "${hash} ${file}\n")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING "${version}" 0 16 version)
foreach(file index.html studio.html sw.js)
  file(READ "${SOURCE}/${file}" text)
  string(REPLACE "FERUNDO_VERSION" "${version}" text "${text}")
  # Whole or not at all: a server may be serving the folder meanwhile.
  file(WRITE "${DIR}/${file}.new" "${text}")
  file(RENAME "${DIR}/${file}.new" "${DIR}/${file}")
endforeach()
