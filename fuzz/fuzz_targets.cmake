# The fuzz targets as <program>:<entry function in quenrith::fuzz>, the files
# that hold the entry functions, and what they link. Read by fuzz/CMakeLists.txt
# (the libFuzzer programs) and tests/fuzz (the corpus replay).
set(quenrith_fuzz_targets
  delta_fuzz:delta
  delta_encoder_fuzz:deltaEncoder
  manifest_fuzz:manifest
  install_index_fuzz:installIndex
  settings_fuzz:settings
  news_fuzz:news
  game_data_fuzz:gameData
  auth_reply_fuzz:authReply
  launcher_release_fuzz:launcherRelease
)
set(quenrith_fuzz_sources
  ${CMAKE_CURRENT_LIST_DIR}/contract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delta_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/delta_encoder_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifest_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_index_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/news_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_data_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auth_reply_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/launcher_release_fuzz.cpp
)
set(quenrith_fuzz_libraries
  launcher_patch launcher_account launcher_settings launcher_self_update quenrith_delta_encoder)
