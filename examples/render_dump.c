/* Renders a packed dump as an Atari ST plays it (2 MHz, 50 frames a second, a YM2149) to
 * raw float32 samples on standard output, the channels of each sample together: a player's
 * loop on the library's renderer, frame after frame; the voices of mute (bit 0 A, 1 B, 2 C)
 * muted from the start.
 *   render_dump dump.prd [sample-rate [output [mute]]]   (48000; 0 mono, 1 ABC, 2 ACB, 3
 *   voices; 0) */
#include <regthaw.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    static uint8_t dump[2 << 20];
    static float samples[3 * 4096];
    FILE* file = argc > 1 ? fopen(argv[1], "rb") : NULL;
    if (file == NULL) {
        fprintf(stderr, "usage: render_dump dump.prd [sample-rate [output [mute]]]\n");
        return 2;
    }
    const size_t size = fread(dump, 1, sizeof dump, file);
    fclose(file);
    unsigned count = 0;
    if (regthaw_frame_count(dump, size, &count) != REGTHAW_OK) {
        fprintf(stderr, "not a packed dump\n");
        return 1;
    }
    uint8_t* frames = malloc(REGTHAW_REGISTER_COUNT * (size_t)count + 1);
    regthaw_synth* synth =
        regthaw_synth_new(2000000, 50, argc > 2 ? (uint32_t)atol(argv[2]) : 48000,
                          REGTHAW_CHIP_YM2149, argc > 3 ? atoi(argv[3]) : 1);
    if (frames == NULL || synth == NULL ||
        regthaw_decode_frames(dump, size, frames, REGTHAW_REGISTER_COUNT * (size_t)count, NULL) !=
            REGTHAW_OK) {
        fprintf(stderr, "cannot render it\n");
        return 1;
    }
    regthaw_synth_mute(synth, argc > 4 ? (unsigned)atoi(argv[4]) : 0);
    const unsigned channels = regthaw_synth_channels(synth);
    for (unsigned f = 0;; ++f) {
        if (f == count) {
            regthaw_synth_end(synth);
        }
        for (size_t made; (made = regthaw_synth_render(synth, samples, 4096)) > 0;) {
            fwrite(samples, sizeof(float) * channels, made, stdout);
        }
        if (f == count) {
            break;
        }
        regthaw_synth_write(synth, frames + REGTHAW_REGISTER_COUNT * (size_t)f);
    }
    regthaw_synth_free(synth);
    free(frames);
    return fflush(stdout) == 0 ? 0 : 1;
}
