# orvel_plain_copy(lib) defines `<lib>_plain`: in a sanitizer build, a copy of
# the project library `lib` (and of the project libraries it links) compiled
# and linked without the sanitizers; otherwise just another name for `lib`.
#
# The simulators use it. They stand in for macOS's tool and for the core, the
# tests start them thousands of times, and a sanitized start costs about ten
# times a plain one; what the sanitizers are there to watch is the service.
function(orvel_plain_copy lib)
  set(plain ${lib}_plain)
  if(TARGET ${plain})
    return()
  endif()
  if(NOT ORVEL_SANITIZE)
    add_library(${plain} INTERFACE)
    target_link_libraries(${plain} INTERFACE ${lib})
    return()
  endif()
  get_target_property(dir ${lib} SOURCE_DIR)
  get_target_property(sources ${lib} SOURCES)
  set(absolute)
  foreach(s IN LISTS sources)
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir})
    list(APPEND absolute ${s})
  endforeach()
  add_library(${plain} STATIC ${absolute})
  orvel_unsanitized(${plain})
  foreach(p INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(v ${lib} ${p})
    if(v)
      set_property(TARGET ${plain} PROPERTY ${p} "${v}")
    endif()
  endforeach()
  get_target_property(links ${lib} LINK_LIBRARIES)
  if(links)
    foreach(l IN LISTS links)
      if(l MATCHES "^orvel_")
        orvel_plain_copy(${l})
        target_link_libraries(${plain} PUBLIC ${l}_plain)
      else()
        target_link_libraries(${plain} PUBLIC ${l})
      endif()
    endforeach()
  endif()
endfunction()

# Drops the sanitizer flags a target took from its directory, keeping the
# project's warnings.
function(orvel_unsanitized target)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
  set_property(TARGET ${target} PROPERTY LINK_OPTIONS "")
  orvel_warnings(${target})
endfunction()
