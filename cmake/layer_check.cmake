# Stops the configure when a file includes a header of a layer above its
# own. The layers, lowest first, and the folders each holds:
#
#   base        base
#   platform    platform
#   winservices winservices (the stand-ins for the Windows services)
#   services    host, SERVICES/Library
#   message     message
#   dictionary  dictionary, dictionary/xml
#   scoring     scoring
#   procedures  procedures
#   programs    cli, util, util/commands (cli and util never include each other)
#
# A file may include a header of its own layer or of any layer below it.
# Each layer is also its own static library, linked only to the layers
# below, so that a call up a layer fails to link as well.
#
#   cvspam_check_layers()
set(CVSPAM_LAYER_FOLDERS
  "base=0:base"
  "platform=1:platform"
  "winservices=2:winservices"
  "host=3:services"
  "SERVICES/Library=3:services"
  "message=4:message"
  "dictionary=5:dictionary"
  "dictionary/xml=5:dictionary"
  "scoring=6:scoring"
  "procedures=7:procedures"
  "cli=8:cli"
  "util=8:util"
  "util/commands=8:util")

# Sets rank and layer in the caller to those of folder; -1 and "" for a
# folder in no layer.
function(cvspam_layer_of folder rank_var layer_var)
  set(rank -1)
  set(layer "")
  foreach(entry IN LISTS CVSPAM_LAYER_FOLDERS)
    string(REGEX MATCH "^([^=]+)=([0-9]+):(.+)$" matched "${entry}")
    if(CMAKE_MATCH_1 STREQUAL folder)
      set(rank ${CMAKE_MATCH_2})
      set(layer ${CMAKE_MATCH_3})
    endif()
  endforeach()
  set(${rank_var} ${rank} PARENT_SCOPE)
  set(${layer_var} ${layer} PARENT_SCOPE)
endfunction()

function(cvspam_check_layers)
  set(violations "")
  foreach(entry IN LISTS CVSPAM_LAYER_FOLDERS)
    string(REGEX MATCH "^([^=]+)=" matched "${entry}")
    set(folder ${CMAKE_MATCH_1})
    cvspam_layer_of(${folder} own_rank own_layer)
    file(GLOB files RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(file IN LISTS files)
      file(STRINGS ${PROJECT_SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
      foreach(line IN LISTS includes)
        string(REGEX MATCH "\"([^\"]+)/[^/\"]+\"" matched "${line}")
        if(NOT matched)
          continue()
        endif()
        cvspam_layer_of("${CMAKE_MATCH_1}" rank layer)
        if(rank EQUAL -1 OR layer STREQUAL own_layer)
          continue()
        endif()
        if(NOT rank LESS own_rank)
          string(STRIP "${line}" shown)
          list(APPEND violations "${file} (${own_layer}): ${shown} (${layer})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(violations)
    list(JOIN violations "\n  " shown)
    message(FATAL_ERROR "These files include a header of a layer that is not below their own "
                        "(cmake/layer_check.cmake):\n  ${shown}")
  endif()
endfunction()

# Run as a script (the test Layers.NoUpwardInclude), the check reads the
# sources as they are now:
#   cmake -DPROJECT_SOURCE_DIR=<source folder> -P cmake/layer_check.cmake
if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cvspam_check_layers()
endif()
