# The fuzz targets' own build: every library compiled with clang's coverage
# instrumentation for libFuzzer and with the address and undefined-behaviour
# checkers, so a fault shows where it happens. Nothing else is built here.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
