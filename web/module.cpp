// The page's WebAssembly module: what the page calls besides the library's own C interface
// (which the module exports as it stands): memory for the page to fill and read, regthaw's
// messages, and regfreeze's reading and packing of a tune, with what it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dump_keeps.hpp"
#include "messages.hpp"
#include "regthaw.h"
#include "tune_packing.hpp"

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

// What regfreeze made of a tune file, as the page reads it: 32-bit fields, in this order.
struct frozen_view {
    std::uint32_t failed; // 0, or 1: the report holds regfreeze's message alone
    std::uint32_t frame_count;
    std::uint32_t clock_hz;
    std::uint32_t rate_hz;
    std::uint32_t loop_frame;
    const std::uint8_t* dump; // the packed dump that regfreeze writes
    std::uint32_t dump_size;
    const std::uint8_t* planes; // 14 * frame_count bytes, plane after plane, as packed
    const char* report;         // JSON: format, chip, text, dropped (each line's kind,
                                // count and text), or message
    std::uint32_t report_size;
};

struct frozen_tune {
    frozen_view view{};
    std::vector<std::uint8_t> dump;
    std::vector<std::uint8_t> planes;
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

// Reads a tune file of size bytes as regfreeze reads it, retuned to clock_hz and rate_hz
// (0: as it is), and packs it: the result for the page to read (frozen_view) and to give
// back to regthaw_web_free_frozen. Null only when memory runs out before the result.
REGTHAW_EXPORT(regthaw_web_freeze)
frozen_view* regthaw_web_freeze(const std::uint8_t* bytes, std::size_t size, std::uint32_t clock_hz,
                                std::uint32_t rate_hz) {
    auto* frozen = new (std::nothrow) frozen_tune;
    if (frozen == nullptr) {
        return nullptr;
    }
    tune read;
    dropped_parts dropped;
    status_details details;
    const status_code status =
        freeze_tune({bytes, size}, clock_hz, rate_hz, read, dropped, frozen->dump, details);
    frozen_view& view = frozen->view;
    if (status != status_code::ok) {
        view.failed = 1;
        frozen->report = "{\"message\":";
        add_json_string(frozen->report, message_for(status, "", details));
        frozen->report += '}';
    } else {
        view.frame_count = read.frame_count;
        view.clock_hz = read.clock_hz;
        view.rate_hz = read.rate_hz;
        view.loop_frame = read.loop_frame;
        frozen->planes.resize(REGTHAW_REGISTER_COUNT * std::size_t{read.frame_count});
        for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
            std::memcpy(frozen->planes.data() + r * read.frame_count, read.registers[r].data(),
                        read.frame_count);
        }
        frozen->report = report_of(read, dropped);
    }
    view.dump = frozen->dump.data();
    view.dump_size = static_cast<std::uint32_t>(frozen->dump.size());
    view.planes = frozen->planes.data();
    view.report = frozen->report.data();
    view.report_size = static_cast<std::uint32_t>(frozen->report.size());
    return &frozen->view;
}

REGTHAW_EXPORT(regthaw_web_free_frozen) void regthaw_web_free_frozen(frozen_view* view) {
    delete reinterpret_cast<frozen_tune*>(view); // the view is the result's first member
}
