/* What a player does with a packed register dump: streams it a block at a time through a
 * small input buffer and uses each frame's 14 register values as it goes, here by printing
 * them, one line a frame, in hexadecimal.
 *   print_frames song.prd
 * Build: cc print_frames.c $(pkg-config --cflags --libs regthaw) */
#include <regthaw.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: print_frames dump.prd\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    regthaw_stream* stream = regthaw_stream_new();
    if (stream == NULL) {
        fclose(in);
        return 1;
    }
    uint8_t input[512];
    size_t have = 0;  /* bytes in input */
    size_t taken = 0; /* of them, given to the decoder */
    int ends = 0;
    int status = REGTHAW_NEED_INPUT;
    while (status == REGTHAW_NEED_INPUT || status == REGTHAW_BLOCK) {
        if (taken == have && !ends) {
            have = fread(input, 1, sizeof input, in);
            taken = 0;
            ends = have < sizeof input;
        }
        const uint8_t* registers[REGTHAW_REGISTER_COUNT];
        unsigned first = 0;
        unsigned frames = 0;
        size_t consumed = 0;
        status = regthaw_stream_decode(stream, input + taken, have - taken, ends && 1, &consumed,
                                       registers, &first, &frames);
        taken += consumed;
        for (unsigned f = 0; status == REGTHAW_BLOCK && f < frames; ++f) {
            printf("%u", first + f);
            for (unsigned r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
                printf(" %02x", registers[r][f]);
            }
            printf("\n");
        }
    }
    regthaw_stream_free(stream);
    fclose(in);
    if (status != REGTHAW_END) {
        fprintf(stderr, "%s: %s\n", argv[1], regthaw_status_name(status));
        return 1;
    }
    return 0;
}
