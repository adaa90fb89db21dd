# Install rules: the library, the public headers under include/qel/, the CMake
# package (find_package(qel) -> qel::qel, with a version file) and qel.pc.
include(CMakePackageConfigHelpers)

set(QEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qel)

install(TARGETS qel EXPORT qelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(header ${QEL_PUBLIC_HEADERS})
  file(RELATIVE_PATH header_path ${PROJECT_SOURCE_DIR} ${header})
  get_filename_component(header_dir ${header_path} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qel/${header_dir})
endforeach()

install(EXPORT qelTargets NAMESPACE qel:: DESTINATION ${QEL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/qelConfig.cmake
                              INSTALL_DESTINATION ${QEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qelConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qelConfig.cmake ${PROJECT_BINARY_DIR}/qelConfigVersion.cmake
        DESTINATION ${QEL_CMAKE_DIR})

# qel.pc.  With the static library, the C++ runtime and libm are listed for
# every user; the shared library has them as its own dependencies.
set(QEL_RUNTIME_FLAGS)
foreach(lib ${QEL_RUNTIME_LIBS})
  if(IS_ABSOLUTE ${lib} OR lib MATCHES "^-")
    list(APPEND QEL_RUNTIME_FLAGS ${lib})
  else()
    list(APPEND QEL_RUNTIME_FLAGS -l${lib})
  endif()
endforeach()
string(JOIN " " QEL_RUNTIME_FLAGS ${QEL_RUNTIME_FLAGS})
if(BUILD_SHARED_LIBS)
  set(QEL_PC_LIBS "")
  set(QEL_PC_LIBS_PRIVATE "${QEL_RUNTIME_FLAGS}")
else()
  set(QEL_PC_LIBS "${QEL_RUNTIME_FLAGS}")
  set(QEL_PC_LIBS_PRIVATE "")
endif()

# The prefix is found from the file's own place, so that the package works
# wherever `cmake --install --prefix` puts it.
set(QEL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(QEL_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH pc_to_prefix /${QEL_PC_DIR} /)
  string(REGEX REPLACE "/$" "" pc_to_prefix ${pc_to_prefix})
  set(QEL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
    set(QEL_PC_${kind} ${CMAKE_INSTALL_${kind}})
  else()
    set(QEL_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/qel.pc.in ${PROJECT_BINARY_DIR}/qel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qel.pc DESTINATION ${QEL_PC_DIR})
