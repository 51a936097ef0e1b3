# SPDX-License-Identifier: Apache-2.0
# Run by cpack after it has installed the files of `make deb` into its staging directory: what
# Debian wants of a binary package beyond a plain installation. The manual pages compressed,
# the Debian changelog written for this version and packager, both as gzip -9n (no name, no time
# stamp, so that the same tree gives the same package).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}")
  message(FATAL_ERROR "no staged installation under ${root}")
endif()

function(gzip_best file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${rc}")
  endif()
endfunction()

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page ${pages})
  gzip_best("${page}")
endforeach()

set(DEB_VERSION "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(DEB_MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
set(changelog "${root}/${CPACK_CORVIDEX_DOC_DIR}/changelog.Debian")
configure_file("${CPACK_CORVIDEX_CHANGELOG}" "${changelog}" @ONLY)
gzip_best("${changelog}")
