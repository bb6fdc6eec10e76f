# Stops the configure when a .cpp file in one of the source folders is in no
# source list: a file added to a folder but not to CMakeLists.txt would
# otherwise be left out of the build without a word, and its code (or its
# commands) would quietly be missing from the executables.
#
#   cvspam_check_sources(FOLDERS folder... LISTED file...)
#
# Folders are relative to the project's source folder and are searched one
# level deep; listed files are paths relative to it too.
function(cvspam_check_sources)
  cmake_parse_arguments(PARSE_ARGV 0 CHECK "" "" "FOLDERS;LISTED")
  set(unlisted "")
  foreach(folder IN LISTS CHECK_FOLDERS)
    file(GLOB present CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    foreach(file IN LISTS present)
      if(NOT file IN_LIST CHECK_LISTED)
        list(APPEND unlisted ${file})
      endif()
    endforeach()
  endforeach()
  foreach(file IN LISTS CHECK_LISTED)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${file})
      list(APPEND missing ${file})
    endif()
  endforeach()
  if(unlisted)
    list(JOIN unlisted "\n  " shown)
    message(FATAL_ERROR "These source files are in no source list of CMakeLists.txt:\n"
                        "  ${shown}\n"
                        "Add each to the list of its folder (CVSPAM_SOURCES, "
                        "CVSPAM_POSIX_SOURCES, CVSPAM_WIN32_SOURCES, CVSPAM_SERVICES_SOURCES*, "
                        "or CVSPAM_UTIL_SOURCES), "
                        "or delete it.")
  endif()
  if(missing)
    list(JOIN missing "\n  " shown)
    message(FATAL_ERROR "CMakeLists.txt lists source files that do not exist:\n  ${shown}")
  endif()
endfunction()
