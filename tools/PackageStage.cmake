# Run by cpack after the install into its staging folder, before the package is made: adds what only the package
# carries (the keep step that the maintainer scripts call, the copyright file, lintian's overrides) and gzips the
# manual page as Debian ships them.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${stage}/bin/BRIMWARN.EXE")
  message(FATAL_ERROR "no BRIMWARN.EXE staged under ${stage}")
endif()

file(COPY "${CPACK_BRIMWARN_KEEP_STEP}" DESTINATION "${stage}/lib/brimwarn"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME "${stage}/lib/brimwarn/install_program" "${stage}/lib/brimwarn/keep-settings")
execute_process(COMMAND "${CPACK_BRIMWARN_STRIP}" "${stage}/lib/brimwarn/keep-settings" RESULT_VARIABLE stripped)
if(NOT stripped EQUAL 0)
  message(FATAL_ERROR "strip failed on the keep step")
endif()

file(COPY "${CPACK_BRIMWARN_DEBIAN}/copyright" DESTINATION "${stage}/share/doc/brimwarn"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The static link is meant (see app/CMakeLists.txt): said so to lintian.
file(MAKE_DIRECTORY "${stage}/share/lintian/overrides")
file(COPY_FILE "${CPACK_BRIMWARN_DEBIAN}/lintian-overrides" "${stage}/share/lintian/overrides/brimwarn")
file(CHMOD "${stage}/share/lintian/overrides/brimwarn" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(page "${stage}/share/man/man1/brimwarn.1")
execute_process(COMMAND gzip -9 -n -f "${page}" RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${page}")
endif()
# man BRIMWARN.EXE finds the same page.
file(CREATE_LINK brimwarn.1.gz "${stage}/share/man/man1/BRIMWARN.EXE.1.gz" SYMBOLIC)
