# The Debian package (scripts/package runs CPack on a release build): the program in /opt/velmora-porvik
# with the file that tells it a package manager updates it, the commands in /usr/bin, and what the
# desktop needs to list it (desktop entry, icons, AppStream metainfo).
include_guard(GLOBAL)

set(porvik_linux_assets ${PROJECT_SOURCE_DIR}/assets/linux)
set(porvik_app_dir opt/velmora-porvik)
set(porvik_package_files ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${porvik_package_files})

install(TARGETS velmora-porvik porvikctl RUNTIME DESTINATION ${porvik_app_dir})

# A copy from this package is updated by the package manager, never by the program itself.
file(WRITE ${porvik_package_files}/com.velmora.porvik.install
     "{\"product\":\"com.velmora.porvik\",\"updates\":\"package\"}")
install(FILES ${porvik_package_files}/com.velmora.porvik.install DESTINATION ${porvik_app_dir}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# /usr/bin and /opt are different top-level folders: the links are absolute.
foreach(command velmora-porvik porvikctl)
  file(CREATE_LINK /${porvik_app_dir}/${command} ${porvik_package_files}/${command} SYMBOLIC)
  install(FILES ${porvik_package_files}/${command} DESTINATION usr/bin)
endforeach()

install(FILES ${porvik_linux_assets}/com.velmora.porvik.desktop DESTINATION usr/share/applications
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
configure_file(${porvik_linux_assets}/com.velmora.porvik.metainfo.xml
               ${porvik_package_files}/com.velmora.porvik.metainfo.xml @ONLY)
install(FILES ${porvik_package_files}/com.velmora.porvik.metainfo.xml DESTINATION usr/share/metainfo
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB porvik_icon_sizes RELATIVE ${porvik_linux_assets}/hicolor ${porvik_linux_assets}/hicolor/*)
foreach(size ${porvik_icon_sizes})
  install(FILES ${porvik_linux_assets}/hicolor/${size}/com.velmora.porvik.png
          DESTINATION usr/share/icons/hicolor/${size}/apps PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
install(FILES ${porvik_linux_assets}/com.velmora.porvik.svg DESTINATION usr/share/icons/hicolor/scalable/apps
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Debian's documentation files: the copyright, the changelog compressed as policy asks (gzip -9n; a
# package without a Debian revision is a native one, whose changelog is changelog.gz), and the lintian
# overrides.
set(porvik_doc_dir usr/share/doc/velmora-porvik)
configure_file(${porvik_linux_assets}/changelog.in ${porvik_package_files}/changelog @ONLY)
find_program(PORVIK_GZIP gzip REQUIRED)
execute_process(COMMAND ${PORVIK_GZIP} -9nf ${porvik_package_files}/changelog)
install(FILES ${porvik_linux_assets}/copyright ${porvik_package_files}/changelog.gz
        DESTINATION ${porvik_doc_dir} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(page velmora-porvik porvikctl)
  configure_file(${porvik_linux_assets}/${page}.1 ${porvik_package_files}/${page}.1 COPYONLY)
  execute_process(COMMAND ${PORVIK_GZIP} -9nf ${porvik_package_files}/${page}.1)
  install(FILES ${porvik_package_files}/${page}.1.gz DESTINATION usr/share/man/man1
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
install(FILES ${porvik_linux_assets}/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME velmora-porvik PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-porvik)
set(CPACK_PACKAGE_VERSION ${PORVIK_VERSION})
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_CONTACT "Velmora <support@velmora.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmora sound library on your desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Keeps a copy of your Velmora library of loops, one-shots, MIDI files and stems\n\
in a folder on this computer, lets you search and preview the sounds in a small\n\
window and drag them into your digital audio workstation, and installs the\n\
Velmora audio plug-ins.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME velmora-porvik_${PORVIK_VERSION}_amd64.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://velmora.com/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the web engine's helper process, Qt's display plug-ins, and the
# synthesizer MIDI files are heard through (a program of its own) with a General MIDI SoundFont.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6webenginecore6-bin, qt6-qpa-plugins, libqt6svg6, fluidsynth, timgm6mb-soundfont | sf2-soundfont-gm | sf3-soundfont-gm")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gnome-keyring")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
