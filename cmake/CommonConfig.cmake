# One target that carries the language level, warnings and Qt's safety defines;
# every library, program and test links it.
add_library(tesslane_options INTERFACE)
target_compile_features(tesslane_options INTERFACE cxx_std_20)
target_compile_options(tesslane_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
    -Wformat=2 -Wimplicit-fallthrough)
if(TESSLANE_WERROR)
    target_compile_options(tesslane_options INTERFACE -Werror)
endif()
# The default linker took most of each test's link time; scripts/test picks a faster one.
set(TESSLANE_LINKER "" CACHE STRING "Linker for every target (-fuse-ld=, e.g. lld); empty: the compiler's own")
if(TESSLANE_LINKER)
    target_link_options(tesslane_options INTERFACE -fuse-ld=${TESSLANE_LINKER})
    # lld 14's own thread pool can lose a wake-up and wait for ever at the end of a link (seen
    # once here, the build then stuck); the builds run one link per core already.
    if(TESSLANE_LINKER STREQUAL "lld")
        target_link_options(tesslane_options INTERFACE -Wl,--threads=1)
    endif()
endif()
target_compile_definitions(tesslane_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_URL_CAST_FROM_STRING
    QT_STRICT_ITERATORS
    _GLIBCXX_ASSERTIONS)
if(TESSLANE_SANITIZE)
    target_compile_options(tesslane_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(tesslane_options INTERFACE -fsanitize=address,undefined)
endif()
if(TESSLANE_FUZZ)
    # Coverage for the fuzzer in every library; only the fuzz targets link the fuzzer's main.
    target_compile_options(tesslane_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=all)
    target_link_options(tesslane_options INTERFACE -fsanitize=address,undefined)
endif()
