# VANTREL_SANITIZE: "address" gives ASan+UBSan, "thread" gives TSan. Native builds only.
set(VANTREL_SANITIZE "" CACHE STRING "Sanitizers: empty, address or thread")
if(VANTREL_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
elseif(VANTREL_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
