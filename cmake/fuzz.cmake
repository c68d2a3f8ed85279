# libFuzzer targets: every fuzz/<target>_fuzz.cpp becomes the program <target>_fuzz. Needs clang;
# the whole build is then instrumented for coverage and checked with ASan and UBSan, so configure
# it in a build directory of its own (tools/run_fuzzers.sh uses build/fuzz).
option(VANTREL_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(VANTREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VANTREL_FUZZ needs clang (set CMAKE_CXX_COMPILER=clang++)")
    endif()
    if(CMAKE_CROSSCOMPILING)
        message(FATAL_ERROR "VANTREL_FUZZ is for native builds only")
    endif()
    # Set before any target exists so the libraries under test are instrumented too.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)

    file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(source ${fuzz_sources})
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        # The libraries are defined further down; names are resolved when the build is generated.
        target_link_libraries(${name} PRIVATE vantrel_app)
        vantrel_include_root(fuzz_root fuzz fuzz)
        target_include_directories(${name} PRIVATE ${fuzz_root})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        vantrel_target_warnings(${name})
    endforeach()
endif()
