// The page's WebAssembly module: what the page calls besides the library's own C interface
// (which the module exports as it stands): memory for the page to fill and read, regthaw's
// messages, regfreeze's reading and packing of a tune, with what it says, and the WAV files
// that regsound writes of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dump_keeps.hpp"
#include "messages.hpp"
#include "regthaw.h"
#include "tune_packing.hpp"
#include "tune_sound.hpp"
#include "tune_source.hpp"

#define REGTHAW_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// size bytes of the module's memory, or 0 when it cannot grow so far.
REGTHAW_EXPORT(regthaw_web_alloc) void* regthaw_web_alloc(std::size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

REGTHAW_EXPORT(regthaw_web_free) void regthaw_web_free(void* memory) {
    std::free(memory);
}

namespace {

// A copy of text in memory of the C library's, ended by a 0, for the page to read and free;
// null when memory runs out.
char* handed_out(std::string_view text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = 0;
    }
    return copy;
}

// text as a JSON string: its UTF-8 as it is, any byte that is not UTF-8 as the Latin-1
// character of its value.
void add_json_string(std::string& json, std::string_view text) {
    json += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The length of a well-formed UTF-8 sequence from here, or 0.
        std::size_t length = byte < 0x80                   ? 1
                             : byte >= 0xC2 && byte < 0xE0 ? 2
                             : byte >= 0xE0 && byte < 0xF0 ? 3
                             : byte >= 0xF0 && byte < 0xF5 ? 4
                                                           : 0;
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                length = 0;
            }
        }
        if (length > 1) {
            json.append(text.substr(i, length));
            i += length;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte < 0x20 || length == 0) {
            constexpr char hex[] = "0123456789abcdef";
            json += "\\u00";
            json += hex[byte >> 4];
            json += hex[byte & 0x0F];
        } else {
            json += static_cast<char>(byte);
        }
        ++i;
    }
    json += '"';
}

// What the page asks of a file: to read it as regfreeze reads a tune, or also, where no
// reader knows it by its first bytes, as regthaw reads a packed dump.
enum open_as : std::uint32_t { open_tune = 0, open_tune_or_dump = 1 };

// What the page opened, in the order of its fields, all 32 bits (regthaw.js's OPENED names
// them in the same order).
enum opened_outcome : std::uint32_t {
    opened_tune = 0,   // a tune that regfreeze packed
    opened_dump = 1,   // a packed dump that regthaw decoded
    opened_failed = 2, // neither: the report holds the tool's message alone
};
struct opened_view {
    std::uint32_t outcome;
    std::int32_t library_status; // for a dump that fails to decode, the library's; else 0
    std::uint32_t frame_count;
    std::uint32_t clock_hz;
    std::uint32_t rate_hz;
    std::uint32_t loop_frame;
    const std::uint8_t* dump; // the packed dump that regfreeze writes, or the one opened
    std::uint32_t dump_size;
    const std::uint8_t* frames;        // 14 * frame_count bytes, frame after frame
    const std::uint8_t* planes;        // 14 * frame_count bytes, plane after plane: the YM2 body
    const std::uint32_t* section_bits; // 14 for each block
    std::uint32_t section_bits_count;
    const char* report; // JSON: format, chip, text, dropped (each line's kind, count and
                        // text), or message
    std::uint32_t report_size;
};

struct opened_file {
    opened_view view{};
    std::vector<std::uint8_t> dump;
    std::vector<std::uint8_t> frames;
    std::vector<std::uint8_t> planes;
    std::vector<std::uint32_t> section_bits;
    std::string report;
};

// The report of a tune that regfreeze packed.
std::string report_of(const tune& tune, const dropped_parts& dropped) {
    std::string json = "{\"format\":";
    add_json_string(json, tune_format_name(tune.format));
    json += ",\"chip\":";
    add_json_string(json, tune.chip);
    json += ",\"text\":[";
    for (std::size_t k = 0; k < tune.text.size(); ++k) {
        json += k == 0 ? "[" : ",[";
        add_json_string(json, tune.text[k].field);
        json += ',';
        add_json_string(json, tune.text[k].value);
        json += ']';
    }
    json += "],\"dropped\":[";
    bool first = true;
    for (const dropped_line& line : dropped_lines(dropped)) {
        json += first ? "{\"kind\":" : ",{\"kind\":";
        first = false;
        add_json_string(json, line.kind);
        json += ",\"count\":" + std::to_string(line.count) + ",\"line\":";
        add_json_string(json, std::string_view(line.text).substr(0, line.text.size() - 1));
        json += '}';
    }
    return json + "]}";
}

} // namespace

// regthaw's message for what the library's decoder returned (a line ended by a newline; ""
// for REGTHAW_OK), for the page to read and free; null when memory runs out.
REGTHAW_EXPORT(regthaw_web_thaw_message) char* regthaw_web_thaw_message(int library_status) {
    return handed_out(message_for(status_of_decoding(library_status), ""));
}

namespace {

// Fails the file opened with message.
void fail(opened_file& opened, const std::string& message, int library_status = REGTHAW_OK) {
    opened.view.outcome = opened_failed;
    opened.view.library_status = library_status;
    opened.report = "{\"message\":";
    add_json_string(opened.report, message);
    opened.report += '}';
}

// The frames and section bits of the packed dump in opened.dump, with the planes too where
// they are not there yet; false, the file failed with regthaw's message, where it does not
// decode whole.
bool decode_dump(opened_file& opened) {
    const std::vector<std::uint8_t>& dump = opened.dump;
    unsigned frame_count = 0;
    int status = regthaw_frame_count(dump.data(), dump.size(), &frame_count);
    const std::size_t bytes = REGTHAW_REGISTER_COUNT * std::size_t{frame_count};
    if (status == REGTHAW_OK) {
        opened.frames.resize(bytes);
        status =
            regthaw_decode_frames(dump.data(), dump.size(), opened.frames.data(), bytes, nullptr);
    }
    if (status == REGTHAW_OK && opened.planes.empty()) {
        opened.planes.resize(bytes);
        status = regthaw_decode(dump.data(), dump.size(), opened.planes.data(), bytes, nullptr);
    }
    if (status == REGTHAW_OK) {
        opened.section_bits.resize(regthaw_section_bits_bound(frame_count));
        status = regthaw_section_bits(dump.data(), dump.size(), opened.section_bits.data(),
                                      opened.section_bits.size(), nullptr);
    }
    if (status != REGTHAW_OK) {
        fail(opened, message_for(status_of_decoding(status), ""), status);
        return false;
    }
    opened.view.frame_count = frame_count;
    return true;
}

// An option's value as the page gives it: absent (null: as it is), or the text typed, which
// must be what regfreeze takes.
status_code take_option(const char* option, const char* text, std::size_t size, std::uint32_t& hz,
                        status_details& details) {
    hz = 0;
    return text == nullptr ? status_code::ok : take_hz(option, {text, size}, hz, details);
}

// What a packed dump plays on, as the page tells of it.
constexpr std::uint32_t packed_dump_clock_hz = 2'000'000;
constexpr std::uint32_t packed_dump_rate_hz = 50;

} // namespace

// Opens a file of size bytes as the page asks (open_as), with the chip clock and frame rate
// given as text (null: as it is; else what regfreeze's --clock and --rate take): the result
// for the page to read (opened_view) and to give back to regthaw_web_free_opened. Null only
// when memory runs out before the result.
REGTHAW_EXPORT(regthaw_web_open)
opened_view* regthaw_web_open(const std::uint8_t* bytes, std::size_t size, std::uint32_t as,
                              const char* clock_text, std::size_t clock_size, const char* rate_text,
                              std::size_t rate_size) {
    auto* opened = new (std::nothrow) opened_file;
    if (opened == nullptr) {
        return nullptr;
    }
    opened_view& view = opened->view;
    status_details details;
    std::uint32_t clock_hz = 0;
    std::uint32_t rate_hz = 0;
    status_code status = take_option("--clock", clock_text, clock_size, clock_hz, details);
    if (status == status_code::ok) {
        status = take_option("--rate", rate_text, rate_size, rate_hz, details);
    }
    const std::span<const std::uint8_t> file{bytes, size};
    if (status != status_code::ok) {
        fail(*opened, message_for(status, "", details));
    } else if (as == open_tune_or_dump && !is_tune_source(file)) {
        // No reader knows it: a packed dump, or nothing that the tools read.
        opened->dump.assign(file.begin(), file.end());
        if (decode_dump(*opened)) {
            view.outcome = opened_dump;
            view.clock_hz = packed_dump_clock_hz;
            view.rate_hz = packed_dump_rate_hz;
            opened->report = "{\"format\":\"packed register dump\",\"chip\":\"\",\"text\":[],"
                             "\"dropped\":[]}";
        }
    } else {
        tune read;
        dropped_parts dropped;
        status = freeze_tune(file, clock_hz, rate_hz, read, dropped, opened->dump, details);
        if (status != status_code::ok) {
            fail(*opened, message_for(status, "", details));
        } else {
            const std::size_t frames = static_cast<std::size_t>(read.frame_count); // <= 65535
            opened->planes.resize(REGTHAW_REGISTER_COUNT * frames);
            for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
                std::memcpy(opened->planes.data() + r * frames, read.registers[r].data(), frames);
            }
            if (decode_dump(*opened)) {
                view.outcome = opened_tune;
                view.clock_hz = read.clock_hz;
                view.rate_hz = read.rate_hz;
                view.loop_frame = read.loop_frame;
                opened->report = report_of(read, dropped);
            }
        }
    }
    view.dump = opened->dump.data();
    view.dump_size = static_cast<std::uint32_t>(opened->dump.size());
    view.frames = opened->frames.data();
    view.planes = opened->planes.data();
    view.section_bits = opened->section_bits.data();
    view.section_bits_count = static_cast<std::uint32_t>(opened->section_bits.size());
    view.report = opened->report.data();
    view.report_size = static_cast<std::uint32_t>(opened->report.size());
    return &opened->view;
}

REGTHAW_EXPORT(regthaw_web_free_opened) void regthaw_web_free_opened(opened_view* view) {
    delete reinterpret_cast<opened_file*>(view); // the view is the result's first member
}

namespace {

// What the page asks of regsound (regthaw.js's SOUND names the fields in the same order):
// the WAV file, or regsound's message.
struct sound_view {
    std::uint32_t made; // 1: the file; 0: the message
    const std::uint8_t* wav;
    std::uint32_t wav_size;
    const char* message;
    std::uint32_t message_size;
};

struct sound_made {
    sound_view view{};
    std::vector<std::uint8_t> wav;
    std::string message;
};

} // namespace

// The WAV file that regsound writes of a file of size bytes (16-bit PCM, no loops), with the
// chip clock and frame rate given as text as regthaw_web_open takes them, at sample_rate, on
// chip (REGTHAW_CHIP_*, or -1 as regsound chooses), in output (REGTHAW_OUTPUT_*): all its
// channels, or channel (from 0; past them, all) alone, as a file of --voices. For the page to read
// (sound_view) and to give back to regthaw_web_free_sound; null only when memory runs out
// before the result.
REGTHAW_EXPORT(regthaw_web_sound)
sound_view* regthaw_web_sound(const std::uint8_t* bytes, std::size_t size, const char* clock_text,
                              std::size_t clock_size, const char* rate_text, std::size_t rate_size,
                              std::uint32_t sample_rate_hz, std::int32_t chip, std::int32_t output,
                              std::int32_t channel) {
    auto* made = new (std::nothrow) sound_made;
    if (made == nullptr) {
        return nullptr;
    }
    status_details details;
    sound_request request;
    request.sample_rate_hz = sample_rate_hz;
    request.chip = chip;
    request.output = output;
    status_code status = take_option("--clock", clock_text, clock_size, request.clock_hz, details);
    if (status == status_code::ok) {
        status = take_option("--rate", rate_text, rate_size, request.rate_hz, details);
    }
    // Where memory runs out, the module stops with a trap, as everywhere in it.
    tune read;
    if (status == status_code::ok) {
        status = read_for_sound({bytes, size}, request, read, details);
    }
    std::vector<float> samples;
    unsigned channels = 0;
    if (status == status_code::ok) {
        status = render_tune(read, request, samples, channels);
    }
    if (status == status_code::ok) {
        const std::int32_t taken = channel < static_cast<std::int32_t>(channels) ? channel : -1;
        status = sound_file(samples, channels, taken, sample_rate_hz, false, made->wav);
    }
    if (status == status_code::ok) {
        made->view.made = 1;
        made->view.wav = made->wav.data();
        made->view.wav_size = static_cast<std::uint32_t>(made->wav.size());
    } else {
        made->message = message_for(status, "", details);
        made->view.message = made->message.data();
        made->view.message_size = static_cast<std::uint32_t>(made->message.size());
    }
    return &made->view;
}

REGTHAW_EXPORT(regthaw_web_free_sound) void regthaw_web_free_sound(sound_view* view) {
    delete reinterpret_cast<sound_made*>(view); // the view is the result's first member
}
