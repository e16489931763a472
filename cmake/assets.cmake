# The card page compiled into the program: every file of frontend/dist becomes
# a byte array in a generated source that implements findAsset (base/assets.h).
# Regenerated whenever a file of dist changes; with no dist the table is empty
# and the program still builds.
set(DP_DIST ${DP_ROOT}/frontend/dist)
set(DP_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/assets_data.cpp)
file(GLOB_RECURSE DP_DIST_FILES CONFIGURE_DEPENDS ${DP_DIST}/*)
list(SORT DP_DIST_FILES)

add_custom_command(
  OUTPUT ${DP_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -DDIST=${DP_DIST} -DOUT=${DP_ASSETS_CPP} -P ${DP_ROOT}/cmake/embed_assets.cmake
  DEPENDS ${DP_DIST_FILES} ${DP_ROOT}/cmake/embed_assets.cmake
  COMMENT "Embedding the card page"
  VERBATIM)

target_sources(dp_core PRIVATE ${DP_ASSETS_CPP})
