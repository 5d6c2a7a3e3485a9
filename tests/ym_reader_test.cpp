// The YM reader in the test's own process, where a read past the file is seen (under the
// sanitizers) at the byte where it happens: the kinds whose header says how long they are,
// cut at every byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ym_file.hpp"
#include "ym_files.hpp"

namespace {

struct cut_case {
    std::string name;
    friend void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }
    ym_file_layout layout;
};

class a_ym_file : public testing::TestWithParam<cut_case> {};

// Each cut is a copy of its own on the heap, so that a read past it is a read past the
// heap block: too short before the magic is whole, truncated after, until no more than the
// trailer is cut.
TEST_P(a_ym_file, cut_at_every_byte_is_too_short_or_truncated) {
    const std::vector<std::uint8_t> file =
        ym_file_bytes(music_like_registers(3, 5), GetParam().layout);
    tune whole;
    tune_details details;
    ASSERT_EQ(read_ym_file(file, whole, details), tune_status::ok);
    for (std::size_t keep = 0; keep < file.size(); ++keep) {
        const std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[keep + 1]);
        std::copy_n(file.begin(), keep, cut.get());
        tune tune;
        const tune_status status = read_ym_file({cut.get(), keep}, tune, details);
        // "End!", after the frames, is not needed.
        const tune_status expected = keep < 4                  ? tune_status::too_short
                                     : keep >= file.size() - 4 ? tune_status::ok
                                                               : tune_status::truncated;
        EXPECT_EQ(status, expected) << "cut to " << keep << " bytes";
    }
}

ym_file_layout layout_of(ym_file_kind kind, bool interleaved = true,
                         std::vector<std::vector<std::uint8_t>> drums = {}) {
    ym_file_layout layout;
    layout.kind = kind;
    layout.interleaved = interleaved;
    layout.drums = std::move(drums);
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    kinds, a_ym_file,
    testing::Values(cut_case{"ym5_interleaved", layout_of(ym_file_kind::ym5)},
                    cut_case{"ym5_frame_by_frame_with_drums",
                             layout_of(ym_file_kind::ym5, false, {{1, 2, 3}, {4}})},
                    cut_case{"ym6_interleaved_with_drums",
                             layout_of(ym_file_kind::ym6, true, {{9, 8, 7, 6}})},
                    cut_case{"ym6_frame_by_frame", layout_of(ym_file_kind::ym6, false)}),
    [](const testing::TestParamInfo<cut_case>& param) { return param.param.name; });

} // namespace
