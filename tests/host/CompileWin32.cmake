# Compiles the Windows-only sources (free of Qt) with mingw-w64 and links a
# small check program against the Windows import libraries. Run by CTest:
#   cmake -DCXX=<mingw g++> -DSOURCE_DIR=<repo> -DOUT=<dir> -P CompileWin32.cmake
if(NOT CXX OR NOT EXISTS "${CXX}")
  message(FATAL_ERROR "no mingw-w64 compiler (x86_64-w64-mingw32-g++): install g++-mingw-w64-x86-64")
endif()
file(MAKE_DIRECTORY ${OUT})
set(FLAGS -std=c++20 -Wall -Wextra -Wno-unused-parameter -Werror -DUNICODE -D_UNICODE
          -I${SOURCE_DIR} -I${SOURCE_DIR}/app)
set(SOURCES
    host/platform/Win32WinApi.cpp
    app/core/platform/Dpapi.cpp
    app/core/platform/ZoneMark.cpp
    tests/host/win32/win32_check.cpp)
set(OBJECTS)
foreach(src ${SOURCES})
  get_filename_component(name ${src} NAME_WE)
  set(obj ${OUT}/${name}.o)
  execute_process(COMMAND ${CXX} ${FLAGS} -c ${SOURCE_DIR}/${src} -o ${obj}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${src} does not compile for Windows:\n${out}")
  endif()
  list(APPEND OBJECTS ${obj})
endforeach()
execute_process(COMMAND ${CXX} -o ${OUT}/win32_check.exe ${OBJECTS}
                        -luser32 -lkernel32 -lshell32 -lole32 -ldwmapi -lcrypt32
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows layer does not link:\n${out}")
endif()
message(STATUS "Windows layer compiled and linked: ${OUT}/win32_check.exe")
