# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE), with the CPACK_
# variables of CMakeLists.txt.

# Only the source folder's own repository counts: an unpacked archive inside someone else's
# repository has no commit of its own.
set(checkout FALSE)
if(CPACK_VALUTAZIONE_GIT)
  execute_process(COMMAND "${CPACK_VALUTAZIONE_GIT}" rev-parse --show-toplevel
    WORKING_DIRECTORY "${CPACK_VALUTAZIONE_SOURCE_DIR}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${CPACK_VALUTAZIONE_SOURCE_DIR}" source)
  if(NOT failed AND top STREQUAL source)
    set(checkout TRUE)
  endif()
endif()

# A package carries the time of its source, not of its build: SOURCE_DATE_EPOCH when it is set,
# or else, in a git checkout, the time of the last commit. CPack, and cmake -E tar after it,
# take the variable for every time stamp in the archives they write.
if(checkout AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND "${CPACK_VALUTAZIONE_GIT}" log -1 --format=%ct
    WORKING_DIRECTORY "${CPACK_VALUTAZIONE_SOURCE_DIR}"
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()

# dpkg-shlibdeps looks for the libraries of the package's architecture, and takes it from
# DEB_HOST_ARCH, which a cross build sets; a native build leaves the architecture to CPack.
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
endif()

# The source archive holds the files of the last commit and nothing else.
if(CPACK_INSTALLED_DIRECTORIES STREQUAL CPACK_SOURCE_INSTALLED_DIRECTORIES)
  if(NOT checkout)
    message(FATAL_ERROR "package_source takes its files from git: it needs git and a git checkout")
  endif()
  list(GET CPACK_SOURCE_INSTALLED_DIRECTORIES 0 tree)
  file(REMOVE_RECURSE "${tree}" "${tree}.tar")
  execute_process(COMMAND "${CPACK_VALUTAZIONE_GIT}" archive --format=tar -o "${tree}.tar" HEAD
    WORKING_DIRECTORY "${CPACK_VALUTAZIONE_SOURCE_DIR}" COMMAND_ERROR_IS_FATAL ANY)
  file(ARCHIVE_EXTRACT INPUT "${tree}.tar" DESTINATION "${tree}")
  file(REMOVE "${tree}.tar")
endif()
