# Windows has no IANA zone database, so the build machine's is compiled into the program: every
# TZif file of VANTREL_ZONEINFO_DIR (the posix/ and right/ copies left out) becomes an entry of a
# generated source in the build directory. Links share the data of their target.
if(WIN32)
    set(VANTREL_ZONEINFO_DIR /usr/share/zoneinfo CACHE PATH
        "IANA zone database built into the Windows program")
    set(zone_database_source ${CMAKE_BINARY_DIR}/generated/zone_database_data.cpp)
    set(zone_database_depends ${CMAKE_SOURCE_DIR}/cmake/tzdb_embed.cmake)
    if(EXISTS ${VANTREL_ZONEINFO_DIR}/tzdata.zi)
        list(APPEND zone_database_depends ${VANTREL_ZONEINFO_DIR}/tzdata.zi)
    endif()
    add_custom_command(OUTPUT ${zone_database_source}
        COMMAND ${CMAKE_COMMAND} -DZONEINFO_DIR=${VANTREL_ZONEINFO_DIR}
                -DOUTPUT=${zone_database_source} -P ${CMAKE_SOURCE_DIR}/cmake/tzdb_embed.cmake
        DEPENDS ${zone_database_depends}
        COMMENT "Embedding the zone database of ${VANTREL_ZONEINFO_DIR}"
        VERBATIM)
    target_sources(vantrel_platform PRIVATE ${zone_database_source})
    # The zone files are long string literals.
    set_source_files_properties(${zone_database_source} PROPERTIES
        COMPILE_OPTIONS -Wno-overlength-strings)
endif()

# The local zone against the database, with TZ set before the test program starts (under wine
# GetDynamicTimeZoneInformation follows it).
if(TARGET vantrel_tests)
    # Wine cannot describe every zone in Windows terms (Lord Howe comes out with a one-hour
    # daylight bias), so the zones checked there are ones Windows knows by name.
    set(local_zones America/New_York Europe/Berlin Australia/Sydney)
    if(NOT CMAKE_CROSSCOMPILING)
        list(APPEND local_zones America/Havana Australia/Lord_Howe)
    endif()
    foreach(zone ${local_zones})
        string(REPLACE "/" "_" test_name "zone_local_${zone}")
        add_test(NAME ${test_name} COMMAND vantrel_tests --gtest_filter=LocalZone.*)
        set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "TZ=${zone};WINEDEBUG=-all")
    endforeach()
endif()
