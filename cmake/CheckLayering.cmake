# Fails when a source breaks the layering: nothing under app/core includes from
# app/features, app/shared or the app shell (app/app); nothing under
# app/features includes from the shell (what a feature needs of it is declared
# in the core and installed by the shell); nothing under
# app/features/conversations includes from app/features/chat (the chat uses
# the conversations, never the reverse); and nothing under engine/ or host/
# includes from app/.
#   cmake -DROOT=<source tree> -P CheckLayering.cmake

if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(violations "")

# Each quoted include of `file`, resolved against the folders the compiler
# would search, and reported when it lands in one of `forbidden`.
function(check_file file search forbidden)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  get_filename_component(here "${file}" DIRECTORY)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    set(found "")
    foreach(dir IN ITEMS ${here} ${search})
      get_filename_component(candidate "${dir}/${inc}" ABSOLUTE)
      if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
        set(found "${candidate}")
        break()
      endif()
    endforeach()
    foreach(bad IN LISTS forbidden)
      if(found MATCHES "^${bad}/")
        file(RELATIVE_PATH rel "${ROOT}" "${file}")
        set(violations "${violations}\n  ${rel}: #include \"${inc}\"" PARENT_SCOPE)
      endif()
    endforeach()
  endforeach()
endfunction()

file(GLOB_RECURSE core_files "${ROOT}/app/core/*.h" "${ROOT}/app/core/*.cpp")
foreach(f IN LISTS core_files)
  check_file("${f}" "${ROOT}/app" "${ROOT}/app/features;${ROOT}/app/shared;${ROOT}/app/app")
endforeach()

file(GLOB_RECURSE feature_files "${ROOT}/app/features/*.h" "${ROOT}/app/features/*.cpp")
foreach(f IN LISTS feature_files)
  set(forbidden "${ROOT}/app/app")
  if(f MATCHES "^${ROOT}/app/features/conversations/")
    list(APPEND forbidden "${ROOT}/app/features/chat")
  endif()
  check_file("${f}" "${ROOT}/app" "${forbidden}")
endforeach()

file(GLOB_RECURSE lower_files "${ROOT}/engine/*.h" "${ROOT}/engine/*.cpp" "${ROOT}/host/*.h" "${ROOT}/host/*.cpp")
foreach(f IN LISTS lower_files)
  # The project root first: engine/, host/ and plugins/ headers are named from it.
  check_file("${f}" "${ROOT};${ROOT}/app" "${ROOT}/app")
endforeach()

if(violations)
  message(FATAL_ERROR "Layering broken:${violations}")
endif()
list(LENGTH core_files core_count)
list(LENGTH feature_files feature_count)
list(LENGTH lower_files lower_count)
message(STATUS "Layering holds (${core_count} core, ${feature_count} feature, ${lower_count} engine and host files)")
