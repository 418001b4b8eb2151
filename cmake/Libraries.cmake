# zlib, which inflates the entries of a workbook's zip, and Expat, which reads its XML as a stream,
# as the targets ZLIB::ZLIB and EXPAT::EXPAT, for every build of the program. Included by the top
# CMakeLists.txt and by web/CMakeLists.txt.
#
# A native build links Debian's own shared libraries (zlib1g-dev, libexpat1-dev), found by CMake's
# FindZLIB and FindEXPAT; on Linux only the class's module loads them, and so only a class
# (CMakeLists.txt). The Windows program stands alone, so it links both statically: zlib from
# MinGW-w64's own (libz-mingw-w64-dev), Expat built from Debian's source. The page, and a cross build for
# another Linux, build both from Debian's sources, which `apt-get source zlib expat` unpacks into
# the folder VALUTAZIONE_LIBRERIE; nothing of them is kept in the project. They are built into the
# build folder, with their own warnings silenced: VALUTAZIONE_WERROR is for the program's own code.
# Expat guards against entity expansion from version 2.4 on.

set(VALUTAZIONE_LIBRERIE "${PROJECT_SOURCE_DIR}/librerie" CACHE PATH
  "The folder into which `apt-get source zlib expat` unpacked the libraries' sources")

# debian_source(NAME PATTERN FILE VARIABLE): the folder of VALUTAZIONE_LIBRERIE that matches
# PATTERN and holds FILE, the latest version where apt-get source has unpacked several.
function(debian_source name pattern file variable)
  file(GLOB found LIST_DIRECTORIES true "${VALUTAZIONE_LIBRERIE}/${pattern}")
  set(folders "")
  foreach(folder IN LISTS found)
    if(EXISTS "${folder}/${file}")
      list(APPEND folders "${folder}")
    endif()
  endforeach()
  if(NOT folders)
    message(FATAL_ERROR "This build compiles ${name} from Debian's source package, which is not "
      "in ${VALUTAZIONE_LIBRERIE}. With a deb-src line in apt's sources, as README.md shows, "
      "unpack it there with `apt-get source ${name}` in that folder, or name the folder that "
      "holds it with -DVALUTAZIONE_LIBRERIE=FOLDER.")
  endif()
  list(SORT folders COMPARE NATURAL ORDER DESCENDING)
  list(GET folders 0 folder)
  message(STATUS "${name} from ${folder}")
  set(${variable} "${folder}" PARENT_SCOPE)
endfunction()

# Whether the program holds the libraries, as a Debian package would rather not.
set(embedded_libraries FALSE)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(ZLIB REQUIRED)
  find_package(EXPAT 2.4 REQUIRED)
  return()
endif()

enable_language(C)

if(WIN32)
  # MinGW-w64's zlib has an import library for zlib1.dll beside the static one.
  set(suffixes "${CMAKE_FIND_LIBRARY_SUFFIXES}")
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  find_package(ZLIB REQUIRED)
  set(CMAKE_FIND_LIBRARY_SUFFIXES "${suffixes}")
else()
  if(NOT EMSCRIPTEN)
    set(embedded_libraries TRUE)
  endif()
  # Only the library itself: the gz* functions, which read and write files, are not needed.
  debian_source(zlib "zlib-*" zlib.h zlib_folder)
  set(zlib_sources adler32.c compress.c crc32.c deflate.c infback.c inffast.c inflate.c inftrees.c
    trees.c uncompr.c zutil.c)
  list(TRANSFORM zlib_sources PREPEND "${zlib_folder}/")
  add_library(valutazione_zlib STATIC EXCLUDE_FROM_ALL ${zlib_sources})
  # Its two public headers alone, so that the rest of its folder stays out of the program's way.
  set(zlib_include "${CMAKE_BINARY_DIR}/librerie/zlib/include")
  foreach(header zlib.h zconf.h)
    configure_file("${zlib_folder}/${header}" "${zlib_include}/${header}" COPYONLY)
  endforeach()
  target_include_directories(valutazione_zlib SYSTEM PUBLIC "${zlib_include}")
  # As zlib's own build configures it on a system with unistd.h.
  target_compile_definitions(valutazione_zlib PUBLIC Z_HAVE_UNISTD_H PRIVATE _LARGEFILE64_SOURCE=1)
  target_compile_options(valutazione_zlib PRIVATE -w)
  # The class's module is a shared object, and so is all that is linked into it.
  set_target_properties(valutazione_zlib PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(ZLIB::ZLIB ALIAS valutazione_zlib)
endif()

# Expat's own build, as a part of this one, making its static library and nothing else.
debian_source(expat "expat-*" expat/lib/expat.h expat_folder)
get_filename_component(expat_version "${expat_folder}" NAME)
string(REGEX REPLACE "^expat-" "" expat_version "${expat_version}")
if(expat_version VERSION_LESS 2.4)
  message(FATAL_ERROR "${expat_folder} holds Expat ${expat_version}, and the program needs 2.4 or later")
endif()
foreach(option BUILD_TOOLS BUILD_EXAMPLES BUILD_TESTS BUILD_DOCS BUILD_FUZZERS BUILD_PKGCONFIG
    SHARED_LIBS ENABLE_INSTALL)
  set(EXPAT_${option} OFF)
endforeach()
add_subdirectory("${expat_folder}/expat" "${CMAKE_BINARY_DIR}/librerie/expat" EXCLUDE_FROM_ALL)
# Debian builds Expat with its configure script, which defines XML_DTD and XML_NS as 1, and the
# fixes that Debian backports test them so (`#if XML_DTD == 1`); Expat's CMake build defines them
# empty. Its header is given the values of Debian's own build.
set(expat_config "${CMAKE_BINARY_DIR}/librerie/expat/expat_config.h")
file(READ "${expat_config}" configured)
string(REGEX REPLACE "(\n#define XML_(DTD|NS))\n" "\\1 1\n" debian "${configured}")
if(NOT debian STREQUAL configured)
  file(WRITE "${expat_config}" "${debian}")
endif()
target_compile_options(expat PRIVATE -w)
set_target_properties(expat PROPERTIES POSITION_INDEPENDENT_CODE ON)
# expat.h declares its functions as imported from a DLL unless the library is static.
target_compile_definitions(expat INTERFACE XML_STATIC)
add_library(EXPAT::EXPAT ALIAS expat)
