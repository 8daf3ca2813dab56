# Writes the header that gives the programs their version and the commit they were built from.
# Run at every build (cmake -P); the header is rewritten only when its text changes, so that a
# build without a new commit compiles nothing again.
#   -DSOURCE_DIR=<repository> -DOUTPUT=<header> -DVERSION=<project version>
set(commit unknown)
set(date "")
find_package(Git QUIET)
if(GIT_FOUND)
  # Only the repository's own history: a source tree unpacked inside another repository
  # (a packaging checkout) was not built from that repository's commit.
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE top_status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  get_filename_component(source_real "${SOURCE_DIR}" REALPATH)
  if(top_status EQUAL 0)
    get_filename_component(top_real "${top}" REALPATH)
  endif()
  if(top_status EQUAL 0 AND top_real STREQUAL source_real)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} log -1 --format=%h%n%cs --abbrev=12
      OUTPUT_VARIABLE head RESULT_VARIABLE head_status
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(head_status EQUAL 0 AND head)
      string(REPLACE "\n" ";" head "${head}")
      list(GET head 0 commit)
      list(GET head 1 date)
      # Changes not committed yet: the build is not that commit.
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} diff-index --quiet HEAD --
        RESULT_VARIABLE dirty OUTPUT_QUIET ERROR_QUIET)
      if(NOT dirty EQUAL 0)
        string(APPEND commit "-modified")
      endif()
    endif()
  endif()
endif()
set(text "// Generated at build time by options/write_build_version.cmake; do not edit.
#pragma once
#define SA_BUILD_VERSION \"${VERSION}\"
#define SA_BUILD_COMMIT \"${commit}\"
#define SA_BUILD_DATE \"${date}\"
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
