# Run by cpack on each package it has made, before it copies the package
# out and writes its checksum (CPACK_POST_BUILD_SCRIPTS), so the checksum
# is that of the package as this script leaves it.

foreach(package ${CPACK_PACKAGE_FILES})
  if(CPACK_GENERATOR STREQUAL "DEB")
    # The .deb is an ar archive whose members (debian-binary, control.tar.gz,
    # data.tar.gz) get the modes of the files cpack wrote them from, so that
    # cpack's umask shows in it. Every member gets mode 100644, as dpkg-deb
    # writes it. A member's header is 60 bytes: name 16, date 12, owner 6,
    # group 6, mode 8, size 10, end mark 2; its data follows, padded to an
    # even length.
    file(SIZE "${package}" package_size)
    file(READ "${package}" magic LIMIT 8)
    if(NOT magic STREQUAL "!<arch>\n")
      message(FATAL_ERROR "${package} is not an ar archive")
    endif()
    set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
    file(WRITE "${mode_file}" "100644  ")
    set(offset 8)
    while(offset LESS package_size)
      file(READ "${package}" header OFFSET ${offset} LIMIT 60)
      string(SUBSTRING "${header}" 58 2 end_mark)
      if(NOT end_mark STREQUAL "`\n")
        message(FATAL_ERROR "${package}: no ar member header at byte ${offset}")
      endif()
      string(SUBSTRING "${header}" 48 10 member_size)
      string(STRIP "${member_size}" member_size)
      math(EXPR mode_offset "${offset} + 40")
      execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_offset} conv=notrunc status=none
                      INPUT_FILE "${mode_file}" COMMAND_ERROR_IS_FATAL ANY)
      math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
    endwhile()
  elseif(CPACK_GENERATOR STREQUAL "TGZ")
    # The tarball unpacks into an existing prefix such as /usr/local, whose
    # folders are not its own: it holds the file entries alone, so that
    # unpacking creates a missing folder and leaves an existing one's
    # mode, owner and date as they are. CPack's archive writer always adds
    # the folders, so its tarball is written again from its own files:
    # unpacked with their modes and dates (those cpack gave them, by
    # SOURCE_DATE_EPOCH when it is set), listed in the order of their names,
    # owned by root, compressed without a name or a time stamp.
    set(unpacked "${CPACK_TOPLEVEL_DIRECTORY}/file-entries")
    file(REMOVE_RECURSE "${unpacked}")
    file(MAKE_DIRECTORY "${unpacked}")
    execute_process(COMMAND tar --extract --gzip --preserve-permissions --no-same-owner
                            --file "${package}" --directory "${unpacked}"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE files RELATIVE "${unpacked}" "${unpacked}/*")
    list(SORT files)
    list(JOIN files "\n" file_list)
    file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/file-entries.txt" "${file_list}\n")
    execute_process(COMMAND tar --create --format=ustar --no-recursion --owner=root:0 --group=root:0
                            --directory "${unpacked}"
                            --verbatim-files-from --files-from "${CPACK_TOPLEVEL_DIRECTORY}/file-entries.txt"
                            --file -
                    COMMAND gzip -9n
                    OUTPUT_FILE "${package}.files"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME "${package}.files" "${package}")
    file(REMOVE_RECURSE "${unpacked}")
  endif()
endforeach()

# A build folder holds its newest commit's packages: those of this kind
# that an earlier commit left there, named by another version, are removed
# with their checksums, so that a pattern such as brasken_*_amd64.deb names
# one package.
set(earlier_DEB "brasken_*.deb")
set(earlier_RPM "brasken-*.rpm")
set(earlier_TGZ "brasken-*-Linux-*.tar.gz")
set(earlier_ZIP "brasken-*-win64.zip")
set(made "")
foreach(package ${CPACK_PACKAGE_FILES})
  get_filename_component(name "${package}" NAME)
  list(APPEND made "${name}")
endforeach()
file(GLOB earlier RELATIVE "${CPACK_PACKAGE_DIRECTORY}" "${CPACK_PACKAGE_DIRECTORY}/${earlier_${CPACK_GENERATOR}}")
foreach(name ${earlier})
  if(NOT name IN_LIST made)
    file(REMOVE "${CPACK_PACKAGE_DIRECTORY}/${name}" "${CPACK_PACKAGE_DIRECTORY}/${name}.sha256")
  endif()
endforeach()
