# Run by the install step (cmake --install, and CPack for the .deb): installs the manual page
# with the paths of this installation.  The page names the files where the Debian package
# puts them (/usr/bin, /usr/share/doc/mozaikator, /usr/share/man); a source install under
# another prefix (cmake --install --prefix /usr/local) gets its own paths instead.
# Set before: mozaikator_manual (the page with its version), mozaikator_gzip (empty: none),
# mozaikator_bindir, mozaikator_docdir, mozaikator_mandir (GNUInstallDirs' relative folders).
file(READ "${mozaikator_manual}" page)
foreach(pair "/usr/bin/;${mozaikator_bindir}/" "/usr/share/doc/mozaikator;${mozaikator_docdir}"
             "/usr/share/man;${mozaikator_mandir}")
  list(GET pair 0 debian)
  list(GET pair 1 here)
  if(NOT IS_ABSOLUTE "${here}")
    set(here "${CMAKE_INSTALL_PREFIX}/${here}")
  endif()
  string(REPLACE "${debian}" "${here}" page "${page}")
endforeach()
get_filename_component(folder "${mozaikator_manual}" DIRECTORY)
set(installed "${folder}/installed/mozaikator.1")
file(WRITE "${installed}" "${page}")
if(mozaikator_gzip)
  execute_process(COMMAND "${mozaikator_gzip}" -9 -n -f "${installed}" COMMAND_ERROR_IS_FATAL ANY)
  set(installed "${installed}.gz")
endif()
set(destination "${mozaikator_mandir}/man1")
if(NOT IS_ABSOLUTE "${destination}")
  set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${installed}")
