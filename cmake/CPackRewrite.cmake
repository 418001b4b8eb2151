# Run by cpack once it has made a package (CPACK_POST_BUILD_SCRIPTS), to write the package again
# in a form that depends on nothing but the files: neither on the file system, which lists a
# folder's files in an order of its own and counts a folder's size in its own way, nor on the
# umask of the build.

if(CPACK_GENERATOR STREQUAL "ZIP")
  # CPack puts a zip's files in the order in which the file system lists them. And a zip holds
  # each member's date and time as the local time of the builder, so it is written in UTC.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}"
    "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(SORT files)
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    file(REMOVE "${package}")
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0 "${CMAKE_COMMAND}" -E tar cf "${package}"
        --format=zip -- ${files}
      WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
elseif(CPACK_GENERATOR STREQUAL "DEB")
  # CPack takes the permissions of the folders, and of the package's own members, from the disk,
  # where the umask made them; and it counts the Installed-Size from the sizes that the file
  # system gives, folders included. So dpkg-deb, which sorts the files and gives them the
  # package's time and root as their owner, builds the package again from what CPack put in it,
  # with every folder rwxr-xr-x and the Installed-Size counted as dpkg-gencontrol counts it: a
  # KiB for each folder and each started KiB of a file. The files keep their own permissions.
  find_program(DPKG_DEB dpkg-deb REQUIRED)
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${DPKG_DEB}" --raw-extract "${package}" "${tree}"
      COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
    set(size 1)
    foreach(entry IN LISTS entries)
      if(entry MATCHES "/DEBIAN(/|$)")
        continue()
      elseif(IS_DIRECTORY "${entry}")
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
          GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        math(EXPR size "${size} + 1")
      else()
        file(SIZE "${entry}" bytes)
        math(EXPR size "${size} + (${bytes} + 1023) / 1024")
      endif()
    endforeach()
    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" control
      "${control}")
    # In a cross build the libraries are those of Debian's cross compiler, whose packages are
    # named for it: libgcc-s1-arm64-cross, or libc6:arm64 as the build machine would install it.
    # On the machine of the package's own architecture they are libgcc-s1 and libc6.
    if(CPACK_VALUTAZIONE_CROSS AND control MATCHES "\nDepends: ([^\n]*)\n")
      set(depends "${CMAKE_MATCH_1}")
      string(REPLACE "-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}-cross" "" depends "${depends}")
      string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "" depends "${depends}")
      string(REGEX REPLACE "\nDepends: [^\n]*\n" "\nDepends: ${depends}\n" control
        "${control}")
    endif()
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    # dpkg-deb lowers to SOURCE_DATE_EPOCH the times that are later, but keeps those that are
    # earlier: on a clock behind the source's time, the folders and the control files that CPack
    # has just made would keep the time of the build. So every entry gets the source's time.
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
      find_program(TOUCH touch REQUIRED)
      file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
      execute_process(COMMAND "${TOUCH}" --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} --
        "${tree}" ${entries} COMMAND_ERROR_IS_FATAL ANY)
    endif()
    execute_process(COMMAND "${DPKG_DEB}" --root-owner-group -Zgzip --build "${tree}" "${package}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  endforeach()
endif()
