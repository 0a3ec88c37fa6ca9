# The Windows program's version resource (file and product version from project(), shown in
# the file's properties) and its application manifest. windres compiles the resource with
# MinGW, rc with MSVC.
if(WIN32)
  enable_language(RC)
  set(LITEDUMP_MANIFEST_FILE "${PROJECT_SOURCE_DIR}/src/export/litedump.manifest")
  set(litedump_rc "${PROJECT_BINARY_DIR}/litedump.rc")
  configure_file("${PROJECT_SOURCE_DIR}/src/export/litedump.rc.in" "${litedump_rc}" @ONLY)
  target_sources(litedump PRIVATE "${litedump_rc}")
  if(MSVC)
    # CMake hands .manifest sources to the MSVC linker, which merges them into the one it
    # embeds; the execution level comes from ours alone, not also from the linker's default.
    target_sources(litedump PRIVATE "${LITEDUMP_MANIFEST_FILE}")
    target_link_options(litedump PRIVATE /MANIFESTUAC:NO)
  else()
    set_property(SOURCE "${litedump_rc}" APPEND PROPERTY COMPILE_DEFINITIONS LITEDUMP_EMBED_MANIFEST)
    set_property(SOURCE "${litedump_rc}" APPEND PROPERTY OBJECT_DEPENDS "${LITEDUMP_MANIFEST_FILE}")
  endif()
endif()
