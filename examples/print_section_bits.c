/* Where a packed register dump's bits go, for whoever wants a dump smaller: one line a
 * block, the bits of each of its 14 register sections; then the header's 16 bits and the
 * total. A cut dump gets its whole blocks, then the library's status name.
 *   print_section_bits song.prd
 * Build: cc print_section_bits.c $(pkg-config --cflags --libs regthaw) */
#include <regthaw.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: print_section_bits dump.prd\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    /* No dump needs more bytes than the bound of the most frames. */
    const size_t most = regthaw_decode_bound(REGTHAW_MAX_FRAMES);
    uint8_t* dump = malloc(most);
    uint32_t* bits = malloc(sizeof *bits * regthaw_section_bits_bound(REGTHAW_MAX_FRAMES));
    if (dump == NULL || bits == NULL) {
        fclose(in);
        free(dump);
        free(bits);
        return 1;
    }
    const size_t size = fread(dump, 1, most, in);
    fclose(in);
    size_t blocks = 0;
    const int status = regthaw_section_bits(
        dump, size, bits, regthaw_section_bits_bound(REGTHAW_MAX_FRAMES), &blocks);
    unsigned long total = 8 * REGTHAW_HEADER_BYTES;
    for (size_t b = 0; b < blocks; ++b) {
        for (size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
            const uint32_t section = bits[b * REGTHAW_REGISTER_COUNT + r];
            printf(r == 0 ? "%lu" : " %lu", (unsigned long)section);
            total += section;
        }
        printf("\n");
    }
    if (status != REGTHAW_OK) {
        printf("%s\n", regthaw_status_name(status));
    } else {
        printf("header %d, total %lu bits\n", 8 * REGTHAW_HEADER_BYTES, total);
    }
    free(dump);
    free(bits);
    return status == REGTHAW_OK ? 0 : 1;
}
