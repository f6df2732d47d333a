# Mock USB boards under an unmodified libusb (umockdev), forwarding to software
# boards. Tests that link it run under umockdev-wrapper (senvaro_test UMOCKDEV).
include(${PROJECT_SOURCE_DIR}/tests/softboard/softboard.cmake)
if(NOT TARGET senvaro_umockdev)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
  add_library(senvaro_umockdev STATIC ${PROJECT_SOURCE_DIR}/tests/umockdev/MockUsb.cpp)
  target_link_libraries(senvaro_umockdev PUBLIC senvaro_softboard PkgConfig::UMOCKDEV)
endif()
