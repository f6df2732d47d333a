# What a user of a Linux C library expects: the shared library, its header,
# a CMake package (find_package(SenvaroAPI) -> SenvaroAPI::SenvaroAPI) and a
# pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS SenvaroAPI EXPORT SenvaroAPITargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/Development/Libraries/API/SenvaroCApi/SenvaroAPI.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT SenvaroAPITargets NAMESPACE SenvaroAPI::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/SenvaroAPI)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/SenvaroAPIConfig.cmake.in
  ${PROJECT_BINARY_DIR}/SenvaroAPIConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/SenvaroAPI)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SenvaroAPIConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SenvaroAPIConfig.cmake
              ${PROJECT_BINARY_DIR}/SenvaroAPIConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/SenvaroAPI)

include(${PROJECT_SOURCE_DIR}/cmake/SenvaroPkgConfig.cmake)
senvaro_write_pkg_config(${PROJECT_BINARY_DIR}/SenvaroAPI.pc)
install(FILES ${PROJECT_BINARY_DIR}/SenvaroAPI.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
