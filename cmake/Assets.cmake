# Copies the Myanmar fonts from Debian's packages into the asset store of the
# build tree (and of the install tree). The font files are never committed.

set(TESSALY_ASSET_DIR ${PROJECT_BINARY_DIR}/assets)

function(_tessaly_find_font out file package)
  find_file(_font_${out} NAMES ${file}
    PATHS /usr/share/fonts/truetype /usr/share/fonts/opentype /usr/share/fonts
    PATH_SUFFIXES myanmar noto fonts-myanmar truetype/myanmar truetype/noto
    NO_DEFAULT_PATH NO_CACHE)
  if(NOT _font_${out})
    file(GLOB_RECURSE _hits /usr/share/fonts/*/${file})
    list(LENGTH _hits _n)
    if(_n GREATER 0)
      list(GET _hits 0 _font_${out})
    endif()
  endif()
  if(NOT _font_${out})
    message(FATAL_ERROR "The font ${file} was not found. Install the Debian package '${package}' "
                        "(scripts/install-deps.sh does it).")
  endif()
  set(${out} ${_font_${out}} PARENT_SCOPE)
endfunction()

_tessaly_find_font(PYI_REGULAR Pyidaungsu-2.3_Regular.ttf fonts-myanmar)
_tessaly_find_font(PYI_BOLD Pyidaungsu-2.3_Bold.ttf fonts-myanmar)
_tessaly_find_font(NOTO_MM_REGULAR NotoSansMyanmar-Regular.ttf fonts-noto-core)
_tessaly_find_font(NOTO_MM_BOLD NotoSansMyanmar-Bold.ttf fonts-noto-core)

set(_font_map
  "${PYI_REGULAR}|Pyidaungsu.ttf"
  "${PYI_REGULAR}|Pyidaungsu-Regular.ttf"
  "${PYI_BOLD}|Pyidaungsu-Bold.ttf"
  "${NOTO_MM_REGULAR}|NotoSansMyanmar.ttf"
  "${NOTO_MM_REGULAR}|NotoSansMyanmar-Regular.ttf"
  "${NOTO_MM_BOLD}|NotoSansMyanmar-Bold.ttf")

file(MAKE_DIRECTORY ${TESSALY_ASSET_DIR}/fonts ${TESSALY_ASSET_DIR}/icon)
# The Debian package links its fonts to these same files instead of copying
# them (packaging/make-deb.sh reads the list: asset name, then source file).
set(_font_sources "")
foreach(entry IN LISTS _font_map)
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 src)
  list(GET pair 1 name)
  configure_file(${src} ${TESSALY_ASSET_DIR}/fonts/${name} COPYONLY)
  string(APPEND _font_sources "${name}\t${src}\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/asset-font-sources.txt "${_font_sources}")

# The project's own assets (icon and anything else committed under assets/).
file(GLOB_RECURSE _own_assets RELATIVE ${PROJECT_SOURCE_DIR}/assets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/*)
foreach(rel IN LISTS _own_assets)
  configure_file(${PROJECT_SOURCE_DIR}/assets/${rel} ${TESSALY_ASSET_DIR}/${rel} COPYONLY)
endforeach()

install(DIRECTORY ${TESSALY_ASSET_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tessaly/assets)
