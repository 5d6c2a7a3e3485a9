# For WebAssembly, the tune readers' two libraries, lhasa and zlib, built from Debian's
# source packages, which are fetched into the build when it is first configured: nothing of
# theirs is kept in the project.
set(debian_sources ${PROJECT_BINARY_DIR}/debian-sources)
if(NOT EXISTS ${debian_sources}/lhasa/lib/lha_reader.c OR NOT EXISTS ${debian_sources}/zlib/inflate.c)
    execute_process(
        COMMAND sh ${PROJECT_SOURCE_DIR}/tools/fetch-debian-sources ${debian_sources} lhasa zlib
        RESULT_VARIABLE fetched)
    if(NOT fetched EQUAL 0)
        message(FATAL_ERROR "Cannot fetch Debian's sources of lhasa and zlib")
    endif()
endif()

# lhasa's library as its Makefile.am lists it, but for Windows' part; zlib's inflating.
set(lhasa ${debian_sources}/lhasa/lib)
add_library(web_lhasa STATIC
    ${lhasa}/crc16.c ${lhasa}/ext_header.c ${lhasa}/lha_arch_unix.c ${lhasa}/lha_decoder.c
    ${lhasa}/lha_endian.c ${lhasa}/lha_file_header.c ${lhasa}/lha_input_stream.c
    ${lhasa}/lha_basic_reader.c ${lhasa}/lha_reader.c ${lhasa}/macbinary.c
    ${lhasa}/null_decoder.c ${lhasa}/lh1_decoder.c ${lhasa}/lh5_decoder.c ${lhasa}/lh6_decoder.c
    ${lhasa}/lh7_decoder.c ${lhasa}/lhx_decoder.c ${lhasa}/lz5_decoder.c ${lhasa}/lzs_decoder.c
    ${lhasa}/pm1_decoder.c ${lhasa}/pm2_decoder.c)
target_include_directories(web_lhasa PRIVATE ${lhasa})
# Their headers are taken as the system's, as Debian's -dev packages install them.
target_include_directories(web_lhasa SYSTEM PUBLIC ${lhasa}/public)
set(zlib ${debian_sources}/zlib)
add_library(web_zlib STATIC
    ${zlib}/adler32.c ${zlib}/crc32.c ${zlib}/inffast.c ${zlib}/inflate.c ${zlib}/inftrees.c
    ${zlib}/zutil.c)
target_include_directories(web_zlib SYSTEM PUBLIC ${zlib})
# Their code, built as they are: their warnings are theirs.
target_compile_options(web_lhasa PRIVATE -w)
target_compile_options(web_zlib PRIVATE -w)

