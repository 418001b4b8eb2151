# Undoes `cmake --install`, in two parts.
#
# Included by the install itself, with VALUTAZIONE_FOLDERS set to the folders it installs into,
# relative to the prefix: before anything is installed, it adds to install_folders.txt in the
# build folder each of those folders, and each folder above them, that is not there yet, so that
# the uninstall knows which folders the install made.
#
# Run by `cmake --build build --target uninstall`, as `cmake -DBUILD=<build folder> -P` this file:
# it removes every file of install_manifest.txt, then every folder of install_folders.txt that
# is empty now, the deepest first. A folder that was there before the install stays, and so does
# one that holds other files.

if(DEFINED VALUTAZIONE_FOLDERS)
  # CPack installs into a folder of its own under the build folder, to make a package of it.
  set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  cmake_path(IS_PREFIX VALUTAZIONE_BUILD "${prefix}" NORMALIZE inside_build)
  if(NOT IS_ABSOLUTE "${prefix}" OR inside_build)
    return()
  endif()
  set(record "${VALUTAZIONE_BUILD}/install_folders.txt")
  set(made)
  if(EXISTS "${record}")
    file(STRINGS "${record}" made)
  endif()
  foreach(folder IN LISTS VALUTAZIONE_FOLDERS)
    cmake_path(APPEND prefix "${folder}" OUTPUT_VARIABLE path)
    cmake_path(NORMAL_PATH path)
    string(REGEX REPLACE "/+$" "" path "${path}")
    while(NOT path STREQUAL "" AND NOT EXISTS "${path}")
      list(APPEND made "${path}")
      cmake_path(GET path PARENT_PATH path)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  list(JOIN made "\n" lines)
  file(WRITE "${record}" "${lines}\n")
  return()
endif()

if(NOT DEFINED BUILD)
  message(FATAL_ERROR "run as: cmake -DBUILD=<build folder> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
set(manifest "${BUILD}/install_manifest.txt")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "${manifest} is missing: nothing was installed from this build folder")
endif()
file(STRINGS "${manifest}" files)
foreach(path IN LISTS files)
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  endif()
endforeach()

set(record "${BUILD}/install_folders.txt")
if(EXISTS "${record}")
  file(STRINGS "${record}" made)
  # A folder sorts after every folder above it, so the reverse order removes the deepest first.
  list(SORT made ORDER DESCENDING)
  set(kept)
  foreach(path IN LISTS made)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
      file(GLOB inside LIST_DIRECTORIES true "${path}/*" "${path}/.*")
      if(inside STREQUAL "")
        message(STATUS "Removing: ${path}")
        file(REMOVE_RECURSE "${path}")
      else()
        list(APPEND kept "${path}")
      endif()
    endif()
  endforeach()
  if(kept)
    list(JOIN kept "\n" lines)
    file(WRITE "${record}" "${lines}\n")
  else()
    file(REMOVE "${record}")
  endif()
endif()
