# Undoes `cmake --install`, in three steps.
#
# Included by the install itself, first with VALUTAZIONE_STEP set to "before" and
# VALUTAZIONE_FOLDERS to the folders it installs into, relative to the prefix: before anything is
# installed, it adds to install_folders.txt in the build folder each of those folders, and each
# folder above them, that is not there yet, so that the uninstall knows which folders the install
# made. Then, last of the install, with VALUTAZIONE_STEP set to "after": it adds the files just
# installed to install_files.txt. install_manifest.txt cannot serve, as every package build
# writes it again with the paths of the package, such as /usr/bin/valutazione.
#
# Run by `cmake --build build --target uninstall`, as `cmake -DBUILD=<build folder> -P` this file:
# it removes every file of install_files.txt, then every folder of install_folders.txt that is
# empty now, the deepest first. A folder that was there before the install stays, and so does one
# that holds other files.

if(DEFINED VALUTAZIONE_STEP)
  # CPack installs into a folder of its own under the build folder, to make a package of it.
  set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  cmake_path(IS_PREFIX VALUTAZIONE_BUILD "${prefix}" NORMALIZE inside_build)
  if(NOT IS_ABSOLUTE "${prefix}" OR inside_build)
    return()
  endif()

  if(VALUTAZIONE_STEP STREQUAL "before")
    set(record "${VALUTAZIONE_BUILD}/install_folders.txt")
    set(paths)
    foreach(folder IN LISTS VALUTAZIONE_FOLDERS)
      cmake_path(APPEND prefix "${folder}" OUTPUT_VARIABLE path)
      cmake_path(NORMAL_PATH path)
      string(REGEX REPLACE "/+$" "" path "${path}")
      while(NOT path STREQUAL "" AND NOT EXISTS "${path}")
        list(APPEND paths "${path}")
        cmake_path(GET path PARENT_PATH path)
      endwhile()
    endforeach()
  else()
    # The manifest's paths leave out DESTDIR.
    set(record "${VALUTAZIONE_BUILD}/install_files.txt")
    set(paths)
    foreach(path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      list(APPEND paths "$ENV{DESTDIR}${path}")
    endforeach()
  endif()
  if(EXISTS "${record}")
    file(STRINGS "${record}" before)
    list(PREPEND paths ${before})
  endif()
  list(REMOVE_DUPLICATES paths)
  if(paths)
    list(JOIN paths "\n" lines)
    file(WRITE "${record}" "${lines}\n")
  endif()
  return()
endif()

if(NOT DEFINED BUILD)
  message(FATAL_ERROR "run as: cmake -DBUILD=<build folder> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
set(record "${BUILD}/install_files.txt")
if(NOT EXISTS "${record}")
  message(FATAL_ERROR "${record} is missing: nothing was installed from this build folder")
endif()
file(STRINGS "${record}" files)
foreach(path IN LISTS files)
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  endif()
endforeach()
file(REMOVE "${record}")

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
