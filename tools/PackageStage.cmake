# Run by cpack after the install into its staging folder, before the package is made: adds what only the package
# carries (the keep step that the maintainer scripts call, the copyright file, the changelog, lintian's overrides)
# and gzips the manual page and the changelog as Debian ships them.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${stage}/bin/BRIMWARN.EXE")
  message(FATAL_ERROR "no BRIMWARN.EXE staged under ${stage}")
endif()
# The maintainer scripts keep the list in the settings folder; a program that does not look there would never see it.
if(NOT CPACK_BRIMWARN_SETTINGS_FOLDER)
  message(FATAL_ERROR "the package keeps the drive list in a settings folder: configure the build with "
                      "-DBRIMWARN_SETTINGS_FOLDER=/var/lib/brimwarn")
endif()

file(COPY "${CPACK_BRIMWARN_KEEP_STEP}" DESTINATION "${stage}/lib/brimwarn"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME "${stage}/lib/brimwarn/install_program" "${stage}/lib/brimwarn/keep-settings")
execute_process(COMMAND "${CPACK_BRIMWARN_STRIP}" --remove-section=.comment "${stage}/lib/brimwarn/keep-settings" RESULT_VARIABLE stripped)
if(NOT stripped EQUAL 0)
  message(FATAL_ERROR "strip failed on the keep step")
endif()

set(doc "${stage}/share/doc/brimwarn")
file(COPY "${CPACK_BRIMWARN_DEBIAN}/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The changelog's entry names this package's version (the one given to the package's build, or the program's) and
# maintainer, and is dated when the package is made: SOURCE_DATE_EPOCH where it is set, as reproducible builds
# set it (string(TIMESTAMP) takes it), else now.
set(BRIMWARN_PACKAGE_VERSION "${CPACK_PACKAGE_VERSION}")
set(BRIMWARN_CONTACT "${CPACK_PACKAGE_CONTACT}")
string(TIMESTAMP BRIMWARN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${CPACK_BRIMWARN_DEBIAN}/changelog" "${doc}/changelog" @ONLY)
# The static link is meant (see app/CMakeLists.txt): said so to lintian.
file(MAKE_DIRECTORY "${stage}/share/lintian/overrides")
file(COPY_FILE "${CPACK_BRIMWARN_DEBIAN}/lintian-overrides" "${stage}/share/lintian/overrides/brimwarn")

foreach(page "${stage}/share/man/man1/brimwarn.1" "${doc}/changelog")
  file(CHMOD "${page}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND gzip -9 -n -f "${page}" RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
file(CHMOD "${stage}/share/lintian/overrides/brimwarn" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# man BRIMWARN.EXE finds the same page.
file(CREATE_LINK brimwarn.1.gz "${stage}/share/man/man1/BRIMWARN.EXE.1.gz" SYMBOLIC)
