# Shared precompiled headers.
#
# Most sources include the same heavy third-party headers (Boost.Asio, Boost.JSON,
# Boost.System's result, Boost.Multiprecision, spdlog, GoogleTest and GoogleMock), and a
# release build spent about half of its compile time parsing them again in every file. The
# targets of one kind share one precompiled header, built once by a small target of its own
# (pellar_pch_<kind>) and reused (REUSE_FROM) by the others:
#
#   cmake/pch/pellar_pch.hpp    every kind: the standard and Boost headers
#   <spdlog/spdlog.h>           targets that link spdlog
#   <gmock/gmock.h>, <gtest/gtest.h>
#                               executables that link GoogleTest (the suites)
#
# GCC uses a precompiled header only where it is compiled with the same -fPIC or -fPIE and
# the same definitions of every macro its headers name (the -Winvalid-pch that CMake adds
# warns otherwise). So the kind also follows from what the target links, directly or through
# our libraries, since that gives the definitions: spdlog (SPDLOG_*, FMT_SHARED), GoogleTest
# (GTEST_HAS_PTHREAD) and gRPC (NOMINMAX, which Boost.Asio names). Each kind's target links
# the same, so it compiles with the same definitions.
#
# pellar_apply_options() records the target; pellar_assign_precompiled_headers() (at the end
# of the top-level CMakeLists.txt, once every target exists) gives each its kind. A kind of
# fewer than PELLAR_PCH_MIN_SOURCES sources is compiled without, as building its header
# would cost more than it saves. Only with GCC; the fuzz preset (clang) builds without.

set(PELLAR_PCH_DIR "${CMAKE_CURRENT_LIST_DIR}/pch")
set(PELLAR_PCH_MIN_SOURCES 3)

function(pellar_use_precompiled_headers target)
  if(PELLAR_PRECOMPILED_HEADERS)
    set_property(GLOBAL APPEND PROPERTY PELLAR_PCH_TARGETS ${target})
  endif()
endfunction()

# Sets <out_var> to the targets that <target> links, directly or through the usage
# requirements of what it links (link-only and conditional items do not give definitions).
function(pellar_link_closure target out_var)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  set(seen "")
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "\\$<" OR item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(${out_var} "${seen}" PARENT_SCOPE)
endfunction()

function(pellar_assign_precompiled_headers)
  get_property(targets GLOBAL PROPERTY PELLAR_PCH_TARGETS)
  set(kinds "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(kind pie)
    elseif(type STREQUAL "STATIC_LIBRARY")
      set(kind pic)
    else()
      continue()
    endif()
    pellar_link_closure(${target} closure)
    set(links pellar_boost)
    set(headers "${PELLAR_PCH_DIR}/pellar_pch.hpp")
    if("spdlog::spdlog" IN_LIST closure)
      string(APPEND kind _log)
      list(APPEND links spdlog::spdlog fmt::fmt)
      list(APPEND headers <spdlog/spdlog.h>)
    endif()
    if("PkgConfig::grpcpp" IN_LIST closure)
      string(APPEND kind _grpc)
      list(APPEND links PkgConfig::grpcpp)
    endif()
    if(type STREQUAL "EXECUTABLE" AND "GTest::gtest" IN_LIST closure)
      string(APPEND kind _test)
      list(APPEND links GTest::gmock GTest::gtest)
      list(APPEND headers <gmock/gmock.h> <gtest/gtest.h>)
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc)$")
    list(LENGTH sources count)
    if(NOT kind IN_LIST kinds)
      list(APPEND kinds ${kind})
      set(${kind}_links "${links}")
      set(${kind}_headers "${headers}")
      set(${kind}_targets "")
      set(${kind}_sources 0)
    endif()
    list(APPEND ${kind}_targets ${target})
    math(EXPR ${kind}_sources "${${kind}_sources} + ${count}")
  endforeach()

  foreach(kind IN LISTS kinds)
    if(${kind}_sources LESS PELLAR_PCH_MIN_SOURCES)
      continue()
    endif()
    set(donor pellar_pch_${kind})
    set(source "${CMAKE_CURRENT_BINARY_DIR}/pellar_pch/${kind}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// Builds the precompiled header that the targets of kind ${kind} reuse.\n")
    add_library(${donor} OBJECT "${source}")
    target_link_libraries(${donor} PRIVATE ${${kind}_links})
    pellar_compile_options(${donor})
    if(kind MATCHES "^pie")
      # The flag that executables compile with, instead of the libraries' -fPIC.
      set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${donor} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    endif()
    target_precompile_headers(${donor} PRIVATE ${${kind}_headers})
    foreach(target IN LISTS ${kind}_targets)
      target_precompile_headers(${target} REUSE_FROM ${donor})
    endforeach()
  endforeach()
endfunction()
