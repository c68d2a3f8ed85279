# One static library per folder, vantrel_<folder>, in the order of cmake/floors.txt. Each library
# links the libraries of every lower floor, and its headers are reached through an include folder of
# its own (build/include/<folder>/<folder> links to the source folder), so an include that points
# up or sideways finds no file and fails the build.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/floors.txt floor_lines REGEX "^[a-z]")
set(VANTREL_LOWER_FLOORS "")
set(VANTREL_FLOOR_FOLDERS "")


foreach(line ${floor_lines})
    string(REPLACE " " ";" folders "${line}")
    set(floor_targets "")
    foreach(folder ${folders})
        if(folder STREQUAL "tools")
            continue() # its programs are made in the top-level file
        endif()
        file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
        if(folder STREQUAL "platform")
            if(WIN32)
                file(GLOB os_sources CONFIGURE_DEPENDS platform/win32/*.cpp)
            else()
                file(GLOB os_sources CONFIGURE_DEPENDS platform/posix/*.cpp)
            endif()
            list(APPEND sources ${os_sources})
        endif()
        list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/app/main.cpp)
        add_library(vantrel_${folder} STATIC ${sources})
        vantrel_include_root(root ${folder} ${folder})
        target_include_directories(vantrel_${folder} PUBLIC ${root})
        target_link_libraries(vantrel_${folder} PUBLIC ${VANTREL_LOWER_FLOORS})
        vantrel_target_warnings(vantrel_${folder})
        list(APPEND floor_targets vantrel_${folder})
        list(APPEND VANTREL_FLOOR_FOLDERS ${folder})
    endforeach()
    list(APPEND VANTREL_LOWER_FLOORS ${floor_targets})
endforeach()
