// The decoder takes several codes in one step where it can: a group of literals, a run of
// repeats with the literal or copy that ends it, a short copy in one store, and a copy
// with a short cycle as that cycle, stored over and over. Each such step is tested where it ends:
// in a stream that holds it whole, and in streams cut inside it, at the byte where it ends and one
// byte past, at every bit alignment, for each literal width, at the start of a block and near the
// end of the planes. Both decoders must give what the plain model gives there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plain_model.hpp"
#include "regthaw.h"
#include "streams_alike.hpp"
#include "test_support.hpp"

namespace {

// Literals that the decoder takes in one step, for a register of each width: as many as
// fit in the 57 bits that one read of the stream always holds, and no more than 8, whose
// values go out in one 8-byte store.
unsigned literal_group(unsigned width) {
    return std::min(8u, 57 / (2 + width));
}

// The k-th of a run of literals of a register `width` bits wide, whose values vary with k.
std::string varied_literal(unsigned k, unsigned width) {
    return literal((k * 37 + 5) & ((1u << width) - 1), width);
}

std::string literals(unsigned n, unsigned width) {
    std::string bits;
    for (unsigned k = 0; k < n; ++k) {
        bits += varied_literal(k, width);
    }
    return bits;
}

// An entry under test: its codes for a register of the given width, and the rows they
// code.
struct entry {
    std::string codes;
    unsigned rows;
};

struct fast_path_case {
    std::string name;
    friend void PrintTo(const fast_path_case& c, std::ostream* os) { *os << c.name; }
    entry (*make)(unsigned width, unsigned rows_before);
};

class fast_path : public testing::TestWithParam<fast_path_case> {};

// Register 0 (8 bits), 1 (4 bits) and 6 (5 bits).
constexpr std::array<std::size_t, 3> registers_of_each_width = {0, 1, 6};
constexpr std::array<unsigned, 3> widths = {8, 4, 5};

// Rows of block 1 coded before the entry: none, or enough that the entry starts where a
// step's stores could reach past the planes' end when block 1 is the last.
constexpr std::array<unsigned, 3> rows_before_entry = {0, 100, 112};

// 129 frames make block 1 the last, its planes ending 129 rows after its start; with 300
// frames, a block follows.
constexpr std::array<std::uint16_t, 2> frame_counts = {129, 300};

TEST_P(fast_path, ends_where_the_plain_model_ends) {
    for (std::size_t w = 0; w < widths.size(); ++w) {
        const std::size_t r = registers_of_each_width[w];
        const unsigned width = widths[w];
        for (unsigned alignment = 0; alignment < 8; ++alignment) {
            for (const unsigned before : rows_before_entry) {
                const entry e = GetParam().make(width, before);
                for (const std::uint16_t frame_count : frame_counts) {
                    // Block 0: register r's rows as literals, for copies to reach back into;
                    // register 13's section is 9 bits longer for each repeat in it, which
                    // moves everything after it through every bit of a byte.
                    std::string stream;
                    for (std::size_t i = 0; i < 14; ++i) {
                        if (i == r) {
                            stream += "1" + literals(128, width);
                        } else if (i == 13) {
                            stream += "1" + repeated(repeat, alignment) +
                                      repeated("11" + field(0x3C, 8), 128 - alignment);
                        } else {
                            stream += "0";
                        }
                    }
                    // Block 1: register r's section holds the entry.
                    std::string section = "1" + literals(before, width);
                    stream += repeated("0", r) + section;
                    const std::size_t entry_end = 16 + stream.size() + e.codes.size();
                    stream += e.codes;
                    if (before + e.rows < 128) {
                        stream += copy_back(1, 128 - before - e.rows);
                    }
                    stream += repeated("0", 13 - r);
                    if (frame_count > 256) {
                        stream += repeated("0", 14);
                    }
                    const bytes file = packed_dump_file(frame_count, stream);
                    const std::size_t edge = (entry_end + 7) / 8;
                    struct cut {
                        const char* name;
                        std::size_t bytes;
                    };
                    for (const cut c :
                         {cut{"whole", file.size()}, cut{"inside", (entry_end - 1) / 8},
                          cut{"at its edge", edge}, cut{"just past", edge + 1}}) {
                        const bytes part(file.begin(),
                                         file.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(c.bytes, file.size())));
                        SCOPED_TRACE("register " + std::to_string(r) + ", alignment " +
                                     std::to_string(alignment) + ", " + std::to_string(before) +
                                     " rows before, " + std::to_string(frame_count) +
                                     " frames, cut " + c.name);
                        expect_rows_of_the_plain_model(part);
                        for (const std::size_t piece :
                             {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
                            ASSERT_TRUE(streams_alike(part.data(), part.size(), piece))
                                << "in pieces of " << piece;
                        }
                        if (HasFatalFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    decoder, fast_path,
    testing::Values(
        fast_path_case{"a_group_of_literals",
                       [](unsigned w, unsigned) {
                           return entry{literals(literal_group(w), w), literal_group(w)};
                       }},
        fast_path_case{
            "one_literal_short_of_a_group_then_a_repeat",
            [](unsigned w, unsigned) {
                return entry{literals(literal_group(w) - 1, w) + repeat, literal_group(w)};
            }},
        fast_path_case{"a_group_and_one_literal_more",
                       [](unsigned w, unsigned) {
                           return entry{literals(literal_group(w) + 1, w), literal_group(w) + 1};
                       }},
        fast_path_case{"a_group_whose_last_code_is_a_copy",
                       [](unsigned w, unsigned) {
                           return entry{literals(literal_group(w) - 1, w) + copy_back(20, 3),
                                        literal_group(w) + 2};
                       }},
        fast_path_case{"a_repeat_then_literals_to_the_end_of_the_block",
                       [](unsigned w, unsigned before) {
                           return entry{repeat + literals(127 - before, w), 128 - before};
                       }},
        fast_path_case{"a_run_of_15_repeats_then_a_literal",
                       [](unsigned w, unsigned) {
                           return entry{repeated(repeat, 15) + varied_literal(1, w), 16};
                       }},
        fast_path_case{"a_run_of_16_repeats_then_a_literal",
                       [](unsigned w, unsigned) {
                           return entry{repeated(repeat, 16) + varied_literal(2, w), 17};
                       }},
        fast_path_case{"a_run_of_17_repeats_then_a_literal",
                       [](unsigned w, unsigned) {
                           return entry{repeated(repeat, 17) + varied_literal(3, w), 18};
                       }},
        fast_path_case{"a_run_of_3_repeats_then_a_short_copy",
                       [](unsigned, unsigned) {
                           return entry{repeated(repeat, 3) + copy_back(20, 5), 8};
                       }},
        fast_path_case{"a_run_of_repeats_to_the_end_of_the_block",
                       [](unsigned, unsigned) {
                           return entry{repeated(repeat, 28), 28};
                       }},
        fast_path_case{"a_copy_of_16_rows_from_16_back",
                       [](unsigned, unsigned) {
                           return entry{copy_back(16, 16), 16};
                       }},
        fast_path_case{"a_copy_of_17_rows_from_16_back",
                       [](unsigned, unsigned) {
                           return entry{copy_back(16, 17), 17};
                       }},
        fast_path_case{"a_copy_of_16_rows_from_15_back",
                       [](unsigned, unsigned) {
                           return entry{copy_back(15, 16), 16};
                       }},
        fast_path_case{"a_copy_of_1_row_from_128_back",
                       [](unsigned, unsigned) {
                           return entry{copy_back(128, 1), 1};
                       }},
        fast_path_case{"a_copy_of_3_rows_from_1_back",
                       [](unsigned, unsigned) {
                           return entry{copy_back(1, 3), 3};
                       }},
        fast_path_case{"a_copy_of_100_rows_from_1_back",
                       [](unsigned, unsigned) {
                           return entry{copy_back(1, 100), 100};
                       }},
        fast_path_case{"a_copy_of_33_rows_from_8_back",
                       [](unsigned, unsigned) {
                           return entry{copy_back(8, 33), 33};
                       }},
        fast_path_case{"a_copy_of_30_rows_from_9_back",
                       [](unsigned, unsigned) {
                           return entry{copy_back(9, 30), 30};
                       }},
        fast_path_case{"a_copy_of_40_rows_from_2_back",
                       [](unsigned, unsigned) {
                           return entry{copy_back(2, 40), 40};
                       }},
        fast_path_case{"a_copy_of_100_rows_from_7_back",
                       [](unsigned, unsigned) {
                           return entry{copy_back(7, 100), 100};
                       }},
        fast_path_case{"a_copy_of_128_rows_from_128_back",
                       [](unsigned, unsigned) {
                           return entry{copy_back(128, 128), 128};
                       }},
        fast_path_case{"a_literal_then_a_copy_of_16_rows_from_3_back",
                       [](unsigned w, unsigned) {
                           return entry{varied_literal(4, w) + copy_back(3, 16), 17};
                       }}),
    case_name{});

} // namespace
