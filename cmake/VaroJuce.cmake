# Compiles a set of JUCE modules once into one static library.
#
# Each JUCE module is an INTERFACE library whose sources compile into every
# target that links it. Linking them PRIVATE into one static library keeps them
# compiled once; the library then hands its consumers only the include paths and
# definitions, never the module sources again.
function(varo_juce_library target)
    cmake_parse_arguments(ARG "PIC" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${target} STATIC)
    foreach(module IN LISTS ARG_MODULES)
        target_link_libraries(${target} PRIVATE juce::${module})
        target_compile_definitions(${target} INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    set(common
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_LOG_ASSERTIONS=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        ${ARG_DEFINITIONS})
    target_compile_definitions(${target} PUBLIC ${common})
    target_include_directories(${target} SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
    target_link_libraries(${target}
        PRIVATE juce::juce_recommended_config_flags juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        INTERFACE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_compile_options(${target} PRIVATE -w)
    target_compile_features(${target} PUBLIC cxx_std_17)
    if(ARG_PIC)
        set_target_properties(${target} PROPERTIES
            POSITION_INDEPENDENT_CODE TRUE
            VISIBILITY_INLINES_HIDDEN TRUE
            C_VISIBILITY_PRESET hidden
            CXX_VISIBILITY_PRESET hidden)
    endif()
endfunction()
