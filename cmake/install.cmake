# Install rules: the library, the public headers under include/qel/, the CMake
# package (find_package(qel) -> qel::qel, with a version file) and qel.pc.
include(CMakePackageConfigHelpers)

set(QEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qel)

install(TARGETS qel EXPORT qelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_BINARY_DIR}/generated/qel_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qel)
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

# qel.pc.  The library is C++ with a C interface: a C program linking the
# static library needs the C++ runtime and libm, which are what the C++
# compiler links beyond the C compiler (-lstdc++ -lm with GCC).  With the
# shared library they are its own dependencies and only listed as private.
set(QEL_RUNTIME_LIBS ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
if(CMAKE_C_IMPLICIT_LINK_LIBRARIES)
  list(REMOVE_ITEM QEL_RUNTIME_LIBS ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
endif()
list(APPEND QEL_RUNTIME_LIBS m)
list(REMOVE_DUPLICATES QEL_RUNTIME_LIBS)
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
  set(QEL_PC_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH QEL_PC_PREFIX_FROM_PCDIR ${QEL_PC_DIR} ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH QEL_PC_PREFIX_FROM_PCDIR /${QEL_PC_DIR} /)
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
