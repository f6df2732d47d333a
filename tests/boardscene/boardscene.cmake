# Recording end to end on software boards: the recording device database, the
# scene its chips hear and the oracle of a divided frame. Test support only.
include(${PROJECT_SOURCE_DIR}/tests/softboard/softboard.cmake)
if(NOT TARGET senvaro_board_scene)
  add_library(senvaro_board_scene STATIC ${PROJECT_SOURCE_DIR}/tests/boardscene/BoardScene.cpp)
  target_link_libraries(senvaro_board_scene PUBLIC senvaro_softboard senvaro_db_fixtures senvaro_recording_test_support GTest::gtest Qt5::Core)
endif()
