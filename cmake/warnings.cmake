# Warnings on for every target of ours; VANTREL_WERROR turns them into errors (CI).
option(VANTREL_WERROR "Treat warnings as errors" OFF)
set(VANTREL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports impossible sizes for "literal" + std::string at -O3 (a known false positive).
    list(APPEND VANTREL_WARNINGS -Wno-restrict)
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Only clang checks the lock annotations of base/thread_annotations.hpp; the beta part checks
    # the order ACQUIRED_BEFORE gives.
    list(APPEND VANTREL_WARNINGS -Wthread-safety -Wthread-safety-beta)
endif()
if(VANTREL_WERROR)
    list(APPEND VANTREL_WARNINGS -Werror)
endif()

function(vantrel_target_warnings target)
    target_compile_options(${target} PRIVATE ${VANTREL_WARNINGS})
endfunction()
