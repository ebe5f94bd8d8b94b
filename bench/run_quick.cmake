# Runs every benchmark in its quick mode, one after the other (the suite's
# bench.quick entry): each must end with status 0 and print a RESULT line.
# Ratios are not looked at; the point is that a benchmark which no longer runs
# fails the suite.
#
#   cmake -DBIN_DIR=<build>/bin -DNAMES="cipher;scan" [-DDISPLAY_NAMES=playback] -P run_quick.cmake
#
# NAMES are the parts before _bench.cpp; those in DISPLAY_NAMES open windows and
# run on an Xvfb display of their own (xvfb-run, the xcb platform).

cmake_minimum_required(VERSION 3.25)

foreach(required BIN_DIR NAMES)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_quick.cmake needs -D${required}=...")
  endif()
endforeach()

# Far above a quick run's few seconds, for a loaded machine; a benchmark that
# hangs is named instead of holding the suite until its own time-out.
set(per_bench_timeout 240)

set(failed)
foreach(name IN LISTS NAMES)
  set(command "${BIN_DIR}/bench_${name}" --quick)
  if(name IN_LIST DISPLAY_NAMES)
    find_program(XVFB_RUN xvfb-run)
    if(NOT XVFB_RUN)
      message("bench_${name}: FAILED: it needs xvfb-run (Debian package xvfb)")
      list(APPEND failed ${name})
      continue()
    endif()
    set(command "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=xcb
        "${XVFB_RUN}" -a -s "-screen 0 1920x1080x24" ${command})
  endif()

  string(TIMESTAMP started "%s")
  execute_process(COMMAND ${command}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    TIMEOUT ${per_bench_timeout})
  string(TIMESTAMP ended "%s")
  math(EXPR took "${ended} - ${started}")

  string(REGEX MATCHALL "(^|\n)RESULT name=[^\n]*" results "${output}")
  set(reason)
  if(NOT "${status}" STREQUAL "0")
    # A number is the exit status; otherwise CMake says why it ended (time-out, signal).
    set(reason "${status}")
    if(status MATCHES "^[0-9]+$")
      set(reason "exit status ${status}")
    endif()
  elseif(NOT results)
    set(reason "no RESULT line")
  endif()

  if(reason)
    message("---- bench_${name} --quick: standard output\n${output}")
    message("---- bench_${name} --quick: standard error\n${errors}")
    message("bench_${name}: FAILED after ${took} s: ${reason}")
    list(APPEND failed ${name})
  else()
    string(STRIP "${output}" output)
    string(REPLACE "\n" "\n  " output "${output}")
    message("bench_${name}: ok in ${took} s\n  ${output}")
  endif()
endforeach()

if(failed)
  list(JOIN failed ", " failed)
  message(FATAL_ERROR "benchmarks that failed in the quick mode: ${failed}")
endif()
