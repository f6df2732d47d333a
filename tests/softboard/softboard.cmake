# The software board: a test-support model of a sensor board's USB controller
# and radar chip under the USB board accessor interface. Never part of the
# product.
if(NOT TARGET senvaro_softboard)
  add_library(senvaro_softboard STATIC
    ${PROJECT_SOURCE_DIR}/tests/softboard/SoftBus.cpp
    ${PROJECT_SOURCE_DIR}/tests/softboard/SoftController.cpp
    ${PROJECT_SOURCE_DIR}/tests/softboard/SoftChip.cpp
    ${PROJECT_SOURCE_DIR}/tests/softboard/SceneMap.cpp
    ${PROJECT_SOURCE_DIR}/tests/softboard/LeakageScene.cpp)
  # Headers only from the product: its objects come from each test's
  # COMPONENTS.
  target_include_directories(senvaro_softboard PUBLIC
    ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/Development ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(senvaro_softboard PUBLIC Boost::boost)
endif()

# What a test over the software board links of the product.
set(SENVARO_SOFTBOARD_COMPONENTS
  Device xCoreShared sequencer_compiler LibraryServices xCoreLinux ProjectUtils Infra)
