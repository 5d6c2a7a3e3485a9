// regsound's run: the options, the source read, the tune rendered, the WAV files put in
// place as regthaw's and regfreeze's outputs are.
#include "sounder.hpp"

#include <sys/uio.h>

#include <array>
#include <new>
#include <vector>

#include "destination.hpp"
#include "flac_file.hpp"
#include "options.hpp"
#include "regthaw.h"
#include "report.hpp"
#include "source_file.hpp"
#include "tune_packing.hpp"
#include "tune_source.hpp"

namespace {

// The most times that a loop is played again.
constexpr unsigned most_loops = 1000;

// An option's value among those it takes.
struct choice {
    std::string_view name;
    int value;
};
constexpr std::array<choice, 2> chips = {
    {{"ym", REGTHAW_CHIP_YM2149}, {"ay", REGTHAW_CHIP_AY_3_8910}}};
constexpr std::array<choice, 3> layouts = {{{"mono", REGTHAW_OUTPUT_MONO},
                                            {"abc", REGTHAW_OUTPUT_STEREO_ABC},
                                            {"acb", REGTHAW_OUTPUT_STEREO_ACB}}};
constexpr std::array<choice, 2> formats = {{{"s16", 0}, {"f32", 1}}};

template <std::size_t n>
status_code take_choice(std::string_view option, std::string_view taken, std::string_view text,
                        const std::array<choice, n>& choices, int& value, status_details& details) {
    for (const choice& c : choices) {
        if (text == c.name) {
            value = c.value;
            return status_code::ok;
        }
    }
    details.text = std::string(option) + "\t" + std::string(taken) + "\t" + std::string(text);
    return status_code::bad_option_value;
}

// A whole number from 0 to most, in decimal digits alone.
status_code take_count(std::string_view option, std::string_view text, unsigned most,
                       unsigned& value, status_details& details) {
    std::uint64_t number = 0;
    bool whole = !text.empty() && text.size() <= 10;
    for (const char c : text) {
        whole = whole && c >= '0' && c <= '9';
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (!whole || number > most) {
        details.text = std::string(option) + "\ta whole number from 0 to " + std::to_string(most) +
                       "\t" + std::string(text);
        return status_code::bad_option_value;
    }
    value = static_cast<unsigned>(number);
    return status_code::ok;
}

// One file's samples (all the channels, or channel alone) as a FLAC file where the
// destination names one, else as the WAV file.
bool file_of(const std::vector<float>& samples, unsigned channels, int channel,
             const sound_arguments& arguments, std::vector<std::uint8_t>& file) {
    if (!names_flac_file(arguments.destination)) {
        return sound_file(samples, channels, channel, arguments.request.sample_rate_hz,
                          arguments.float32, file) == status_code::ok;
    }
    if (channel < 0) {
        return make_flac_file(samples, channels, arguments.request.sample_rate_hz, file);
    }
    std::vector<float> one;
    return one_channel(samples, channels, static_cast<unsigned>(channel), one) == status_code::ok &&
           make_flac_file(one, 1, arguments.request.sample_rate_hz, file);
}

} // namespace

status_code parse_sound_arguments(int argc, const char* const* argv, sound_arguments& arguments,
                                  status_details& details) {
    arguments = sound_arguments{};
    int next = 1;
    std::string_view name;
    std::string_view text;
    for (;;) {
        const option_found found = next_option(argc, argv, next, {"--voices"}, name, text);
        if (found == option_found::paths) {
            break;
        }
        if (found == option_found::missing_value) {
            return status_code::usage;
        }
        if (name == "--voices") {
            arguments.voices = true;
            continue;
        }
        sound_request& request = arguments.request;
        int chosen = 0;
        status_code taken = status_code::usage;
        if (name == "--sample-rate") {
            taken = take_hz(name, text, request.sample_rate_hz, details);
            if (taken == status_code::ok && (request.sample_rate_hz < REGTHAW_SAMPLE_RATE_MIN ||
                                             request.sample_rate_hz > REGTHAW_SAMPLE_RATE_MAX)) {
                details.text =
                    "--sample-rate\ta whole number of Hz from 8000 to 192000\t" + std::string(text);
                taken = status_code::bad_option_value;
            }
        } else if (name == "--clock") {
            taken = take_hz(name, text, request.clock_hz, details);
        } else if (name == "--rate") {
            taken = take_hz(name, text, request.rate_hz, details);
        } else if (name == "--chip") {
            taken = take_choice(name, "ym or ay", text, chips, request.chip, details);
        } else if (name == "--stereo") {
            taken = take_choice(name, "mono, abc or acb", text, layouts, request.output, details);
        } else if (name == "--format") {
            taken = take_choice(name, "s16 or f32", text, formats, chosen, details);
            arguments.float32 = chosen == 1;
        } else if (name == "--loops") {
            taken = take_count(name, text, most_loops, request.loops, details);
        }
        if (taken != status_code::ok) {
            return taken;
        }
    }
    if (argc - next != 2) {
        return status_code::usage;
    }
    arguments.source = argv[next];
    arguments.destination = argv[next + 1];
    if (arguments.voices) {
        arguments.request.output = REGTHAW_OUTPUT_VOICES;
    }
    if (arguments.float32 && names_flac_file(arguments.destination)) {
        // FLAC holds whole numbers: its samples are 16-bit.
        details.text = "--format\ts16 for a FLAC file\tf32";
        return status_code::bad_option_value;
    }
    return status_code::ok;
}

std::string voice_path(std::string_view destination, std::size_t voice) {
    const std::size_t slash = destination.rfind('/');
    const std::size_t dot = destination.rfind('.');
    const std::size_t at =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1)
            ? dot
            : destination.size();
    return std::string(destination.substr(0, at)) + "-" + static_cast<char>('a' + voice) +
           std::string(destination.substr(at));
}

status_code run_regsound(int argc, const char* const* argv, status_details& details) {
    sound_arguments arguments;
    if (const status_code parsed = parse_sound_arguments(argc, argv, arguments, details);
        parsed != status_code::ok) {
        return parsed;
    }
    std::vector<float> samples;
    unsigned channels = 0;
    try {
        source_bytes source;
        if (const status_code read =
                read_source(arguments.source, tune_file_bytes_worth_reading, source);
            read != status_code::ok) {
            return read;
        }
        tune tune;
        if (const status_code read =
                read_for_sound(source.bytes(), arguments.request, tune, details);
            read != status_code::ok) {
            return read;
        }
        if (const status_code rendered = render_tune(tune, arguments.request, samples, channels);
            rendered != status_code::ok) {
            return rendered;
        }
    } catch (const std::bad_alloc&) {
        return status_code::out_of_memory;
    } // the source and the tune are released before the output is written
    const std::size_t files = arguments.voices ? 3 : 1;
    for (std::size_t v = 0; v < files; ++v) {
        std::vector<std::uint8_t> file;
        if (!file_of(samples, channels, arguments.voices ? static_cast<int>(v) : -1, arguments,
                     file)) {
            return status_code::out_of_memory;
        }
        const std::array<iovec, 1> parts = {{{file.data(), file.size()}}};
        const std::string path =
            arguments.voices ? voice_path(arguments.destination, v) : arguments.destination;
        if (const status_code placed = status_of_placing(replace_destination(path.c_str(), parts),
                                                         status_code::destination_write_failed);
            placed != status_code::ok) {
            return placed;
        }
    }
    return status_code::ok;
}
