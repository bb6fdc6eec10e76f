# The Windows version resource of an executable: file and product version
# (the project's version), a description, the product and company names and
# the file's own name, shown by Explorer under Properties > Details and read
# by GetFileVersionInfo.
#
#   cvspam_add_version_resource(TARGET "Description")
enable_language(RC)

function(cvspam_add_version_resource target description)
  set(CVSPAM_RC_DESCRIPTION "${description}")
  set(CVSPAM_RC_NAME "${target}")
  set(CVSPAM_RC_MAJOR ${PROJECT_VERSION_MAJOR})
  set(CVSPAM_RC_MINOR ${PROJECT_VERSION_MINOR})
  set(CVSPAM_RC_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
