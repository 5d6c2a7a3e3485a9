// LHA archives through the lhasa library: the one file that an archive holds, unpacked.
#include "lha_archive.hpp"

#include <lhasa.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The method's place in the first header: five bytes, a letter code framed by dashes, as
// "-lh5-" or "-pm2-".
constexpr std::size_t method_offset = 2;
constexpr std::size_t method_length = 5;

// Bytes unpacked at a time.
constexpr std::size_t unpack_chunk = 64 * 1024;

// The archive's bytes, as the library reads them.
struct memory_stream {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

int read_memory(void* handle, void* buffer, std::size_t length) {
    auto& stream = *static_cast<memory_stream*>(handle);
    const std::size_t count = std::min(length, stream.bytes.size() - stream.position);
    std::memcpy(buffer, stream.bytes.data() + stream.position, count);
    stream.position += count;
    return static_cast<int>(count);
}

// Skips bytes; fails past the end (where a damaged header may point), which the library
// would otherwise try to read its way to.
int skip_memory(void* handle, std::size_t count) {
    auto& stream = *static_cast<memory_stream*>(handle);
    if (count > stream.bytes.size() - stream.position) {
        stream.position = stream.bytes.size();
        return 0;
    }
    stream.position += count;
    return 1;
}

void close_memory(void*) {}

constexpr LHAInputStreamType memory_stream_type = {read_memory, skip_memory, close_memory};

struct stream_free {
    void operator()(LHAInputStream* stream) const { lha_input_stream_free(stream); }
};
struct reader_free {
    void operator()(LHAReader* reader) const { lha_reader_free(reader); }
};

// A reader at the start of the archive, with the stream it reads.
struct archive_reader {
    memory_stream bytes;
    std::unique_ptr<LHAInputStream, stream_free> stream;
    std::unique_ptr<LHAReader, reader_free> reader; // freed before the stream
};

bool open_reader(std::span<const std::uint8_t> archive, archive_reader& r) {
    r.bytes = {archive, 0};
    r.stream.reset(lha_input_stream_new(&memory_stream_type, &r.bytes));
    if (!r.stream) {
        return false;
    }
    r.reader.reset(lha_reader_new(r.stream.get()));
    return r.reader != nullptr;
}

// The archive's next file, past any folder entries (which lhasa also uses for symbolic
// links), counted in entries; null at the end, or where a header cannot be read.
LHAFileHeader* next_file(LHAReader* reader, std::uint64_t& entries) {
    LHAFileHeader* header = lha_reader_next_file(reader);
    while (header != nullptr && std::strcmp(header->compress_method, LHA_COMPRESS_TYPE_DIR) == 0) {
        ++entries;
        header = lha_reader_next_file(reader);
    }
    entries += header != nullptr ? 1 : 0;
    return header;
}

void name_the_method(const LHAFileHeader& header, tune_details& details) {
    details.name_length = std::min(std::strlen(header.compress_method), details.name.size());
    std::copy_n(header.compress_method, details.name_length, details.name.begin());
}

} // namespace

bool looks_like_lha_archive(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < method_offset + method_length) {
        return false;
    }
    const auto method = bytes.subspan(method_offset, method_length);
    const auto is_code = [](std::uint8_t c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    return method[0] == '-' && method[method_length - 1] == '-' &&
           std::all_of(method.begin() + 1, method.end() - 1, is_code);
}

namespace {

// The first pass: the archive's entries, and its one file's CRC, which the library checks as
// it unpacks it. Returns ok where the archive holds one file of a method that is unpacked,
// of no more than most bytes, that passes its check.
tune_status check_single_file(std::span<const std::uint8_t> archive, std::size_t most,
                              tune_details& details) {
    archive_reader pass;
    if (!open_reader(archive, pass)) {
        return tune_status::out_of_memory;
    }
    std::uint64_t entries = 0;
    LHAFileHeader* header = next_file(pass.reader.get(), entries);
    if (header == nullptr && entries > 0) {
        details.number = 0; // folders alone
        return tune_status::archive_not_one_file;
    }
    if (header == nullptr) {
        return tune_status::archive_damaged;
    }
    char method[sizeof header->compress_method];
    std::memcpy(method, header->compress_method, sizeof method);
    if (lha_decoder_for_name(method) == nullptr) {
        name_the_method(*header, details);
        return tune_status::archive_method_unknown;
    }
    // The library unpacks no more than the header's length.
    if (header->length > most) {
        details.byte_limit = most;
        return tune_status::too_large;
    }
    const bool intact = lha_reader_check(pass.reader.get(), nullptr, nullptr) != 0;
    std::uint64_t files = 1;
    std::uint64_t ignored = 0;
    while (next_file(pass.reader.get(), ignored) != nullptr) {
        ++files;
    }
    if (files != 1) {
        details.number = files;
        return tune_status::archive_not_one_file;
    }
    return intact ? tune_status::ok : tune_status::archive_crc_mismatch;
}

// The second pass: the one file's bytes, no more than most, into file.
tune_status unpack_checked_file(std::span<const std::uint8_t> archive, std::size_t most,
                                std::vector<std::uint8_t>& file, tune_details& details) {
    archive_reader pass;
    if (!open_reader(archive, pass)) {
        return tune_status::out_of_memory;
    }
    std::uint64_t ignored = 0;
    const LHAFileHeader* header = next_file(pass.reader.get(), ignored);
    if (header == nullptr) {
        return tune_status::archive_damaged;
    }
    file.clear();
    try {
        for (;;) {
            const std::size_t had = file.size();
            file.resize(had + unpack_chunk);
            const std::size_t got =
                lha_reader_read(pass.reader.get(), file.data() + had, unpack_chunk);
            file.resize(had + got);
            if (got == 0) {
                break;
            }
            if (file.size() > most) {
                details.byte_limit = most;
                return tune_status::too_large;
            }
        }
    } catch (const std::bad_alloc&) {
        return tune_status::out_of_memory;
    }
    return file.size() == header->length ? tune_status::ok : tune_status::archive_crc_mismatch;
}

} // namespace

tune_status unpack_single_file(std::span<const std::uint8_t> archive, std::size_t most,
                               std::vector<std::uint8_t>& file, tune_details& details) {
    // The read that hands out the bytes checks no CRC, so the file is unpacked twice: once to
    // check it, once to keep it.
    if (const tune_status checked = check_single_file(archive, most, details);
        checked != tune_status::ok) {
        return checked;
    }
    return unpack_checked_file(archive, most, file, details);
}
