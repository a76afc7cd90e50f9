# JUCE's modules compiled once into one library, `zor_juce`, that both
# programs and the GUI tests link. Consumers get JUCE's include paths and
# definitions without compiling its sources again.
find_package(JUCE CONFIG REQUIRED)

zor_add_library(zor_juce)
target_link_libraries(zor_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_osc
    juce::juce_recommended_config_flags
)
target_compile_definitions(zor_juce
  PUBLIC
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_XRANDR=1
    JUCE_ALSA=1
    JUCE_JACK=0
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
)
# Hand JUCE's include paths and module definitions on to whoever links us.
target_include_directories(zor_juce INTERFACE
  $<TARGET_PROPERTY:zor_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(zor_juce INTERFACE
  $<TARGET_PROPERTY:zor_juce,COMPILE_DEFINITIONS>)

pkg_check_modules(ZOR_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(ZOR_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(ZOR_ALSA REQUIRED IMPORTED_TARGET alsa)
# Debian's JUCE uses the system's image and compression libraries.
pkg_check_modules(ZOR_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(ZOR_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(ZOR_ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(zor_juce PUBLIC
  PkgConfig::ZOR_FREETYPE PkgConfig::ZOR_FONTCONFIG PkgConfig::ZOR_ALSA
  PkgConfig::ZOR_PNG PkgConfig::ZOR_JPEG PkgConfig::ZOR_ZLIB
  Threads::Threads ${CMAKE_DL_LIBS} rt)
