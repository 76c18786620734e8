# Warnings are on for every target of ours and kept at zero.
function(tavrin_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /permissive-)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                                 -Wno-gnu-zero-variadic-macro-arguments)
    endif()
endfunction()
