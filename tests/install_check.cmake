# Installs the build into a staging folder and checks that every file lands
# where an administrator and the Debian package expect it, and that nothing
# of the Debian package's own (its changelog, lintian overrides) is
# installed by cmake --install.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DSTAGE=<folder> -P install_check.cmake
foreach(variable BUILD_DIR SOURCE_DIR STAGE)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

# Installed files, each the same as its source.
set(expected
  "cvspamcmd.1=share/man/man1/cvspamcmd.1"
  "cvspamutil.1=share/man/man1/cvspamutil.1"
  "README.md=share/doc/cvspamcmd/README.md"
  "docs/registry.example.reg=share/doc/cvspamcmd/registry.example.reg")
file(GLOB_RECURSE samples RELATIVE "${SOURCE_DIR}/samples" "${SOURCE_DIR}/samples/*")
foreach(sample IN LISTS samples)
  list(APPEND expected "samples/${sample}=share/doc/cvspamcmd/examples/${sample}")
endforeach()
foreach(pair IN LISTS expected)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 installed)
  if(source MATCHES "\\.1$")
    set(source "docs/${source}")
  endif()
  if(NOT EXISTS "${STAGE}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SOURCE_DIR}/${source}"
                          "${STAGE}/${installed}" RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${installed} differs from ${source}")
  endif()
endforeach()

# Exactly these files and the two executables, nothing else.
file(GLOB_RECURSE installed_files RELATIVE "${STAGE}" "${STAGE}/*")
list(LENGTH installed_files count)
list(LENGTH expected expected_count)
math(EXPR expected_count "${expected_count} + 2")
if(NOT count EQUAL expected_count)
  message(FATAL_ERROR "installed ${count} files, expected ${expected_count}:\n${installed_files}")
endif()

# The installed tools run: cvspamcmd without arguments prints its banner and
# usage, cvspamutil its version.
execute_process(COMMAND "${STAGE}/bin/cvspamcmd" OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT output MATCHES "Spam Training Command Line Utility\\. Version 3\\.5\n.*Usage: cvspamcmd ")
  message(FATAL_ERROR "the installed cvspamcmd did not print its usage (${status}):\n${output}")
endif()
execute_process(COMMAND "${STAGE}/bin/cvspamutil" --version OUTPUT_VARIABLE output
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output STREQUAL "cvspamutil 3.5\n")
  message(FATAL_ERROR "the installed cvspamutil did not print its version (${status}):\n${output}")
endif()

file(REMOVE_RECURSE "${STAGE}")
