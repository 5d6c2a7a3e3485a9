// The packed dump writer: the fewest bits of each section, chosen across a register's blocks.
#include "packed_dump_writer.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>

#include "packed_dump.hpp"
#include "row_coding.hpp"

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

namespace {

// Working memory of count values of T from the C library's heap, value-initialised, given
// back when this goes out of scope: the writer needs no C++ runtime.
template <class T>
struct heap_array {
    static_assert(std::is_trivially_destructible_v<T>);
    T* items = nullptr;
    std::size_t count = 0;
    explicit heap_array(std::size_t n)
        : items(static_cast<T*>(std::malloc(sizeof(T) * std::max<std::size_t>(n, 1)))) {
        if (items != nullptr) {
            count = n;
            for (std::size_t i = 0; i < n; ++i) {
                new (items + i) T{};
            }
        }
    }
    heap_array(const heap_array&) = delete;
    heap_array& operator=(const heap_array&) = delete;
    ~heap_array() { std::free(items); }
    bool had() const { return items != nullptr; }
    T& operator[](std::size_t i) { return items[i]; }
};

constexpr unsigned unreached = std::numeric_limits<unsigned>::max();

// a + b, unreached when either is.
constexpr unsigned plus(unsigned a, unsigned b) {
    return a == unreached || b == unreached ? unreached : a + b;
}

// The fewest bits that code rows 0 to i - 1 of a section, and the codes that do it.
// Whatever codes come before a row i > 0 leave the current value at frame base + i - 1
// (every needed row ends up holding its frame), so the cost of rows i onwards depends on
// i alone; only row 0 depends on the value that the section starts with.
struct row_costs {
    // cost[i]: the fewest bits that code rows 0 to i - 1, ending exactly at row i - 1;
    // the code that reaches row i so, one field per array.
    std::array<unsigned, block_rows + 1> cost;
    std::array<code_kind, block_rows + 1> step_kind;
    std::array<std::uint8_t, block_rows + 1> step_value; // of a literal
    std::array<std::uint8_t, block_rows + 1> step_count; // of a copy
    // The cheapest copy that runs from its row to the last needed row and past it, and
    // so ends the section: its bits in all, and where it starts.
    unsigned open_copy_total;
    std::size_t open_copy_from;
};

// Fills t for section s. cost[i] never falls as i grows (codes that reach a row also
// reach every row before it, a copy cut short), so from the rows whose match runs to the
// section's end, the first one's copies reach every later row the cheapest way; and a
// copy from there is cheapest run to the end, unless the section must end on a copy that
// runs on from a later row: with_partial_copies asks for the shorter ones too.
void fill_row_costs(const register_section& s, bool starts_at_first_frame, bool with_partial_copies,
                    row_costs& t) {
    t.cost.fill(unreached);
    t.cost[0] = 0;
    t.open_copy_total = unreached;
    bool open_seen = false;
    for (std::size_t i = 0; i < s.needed; ++i) {
        const std::uint8_t value = s.frames[s.base + i];
        const bool repeats = i == 0 ? starts_at_first_frame : value == s.frames[s.base + i - 1];
        if (repeats && t.cost[i] + repeat_bit_cost < t.cost[i + 1]) {
            t.cost[i + 1] = t.cost[i] + repeat_bit_cost;
            t.step_kind[i + 1] = code_kind::repeat;
        }
        if (t.cost[i] + literal_bit_cost(s.width) < t.cost[i + 1]) {
            t.cost[i + 1] = t.cost[i] + literal_bit_cost(s.width);
            t.step_kind[i + 1] = code_kind::literal;
            t.step_value[i + 1] = value;
        }
        // The longest match; its distance is found once a copy is chosen.
        std::uint16_t longest = 0;
        for (const std::uint16_t length : s.match[i]) {
            longest = std::max(longest, length);
        }
        const unsigned with_copy = t.cost[i] + copy_bit_cost;
        if (longest == open_match && with_copy < t.open_copy_total) {
            t.open_copy_total = with_copy;
            t.open_copy_from = i;
        }
        const std::size_t rows = longest != open_match               ? longest
                                 : with_partial_copies && !open_seen ? s.needed - i
                                                                     : 0;
        open_seen = open_seen || longest == open_match;
        for (std::size_t count = 1; count <= rows; ++count) {
            const bool shorter = with_copy < t.cost[i + count];
            t.cost[i + count] = shorter ? with_copy : t.cost[i + count];
            t.step_kind[i + count] = shorter ? code_kind::copy : t.step_kind[i + count];
            t.step_count[i + count] =
                shorter ? static_cast<std::uint8_t>(count) : t.step_count[i + count];
        }
    }
}

// One way to code a section.
struct section_plan {
    unsigned bits = unreached; // its first bit included; unreached when there is none
    bool unchanged = false;    // an unchanged block, else the row codes below
    std::size_t code_count = 0;
    std::array<row_code, block_rows> codes; // the row codes, in order: each takes a row
                                            // or more
};

// The smallest distance at which rows from row on match for count rows.
std::size_t copy_distance(const register_section& s, std::size_t row, std::size_t count) {
    const auto& m = s.match[row];
    std::size_t distance = 1;
    while (m[distance - 1] != open_match && m[distance - 1] < count) {
        ++distance;
    }
    return distance;
}

// Sets plan to the row codes that reach row `to` the cheapest way, then last.
void plan_codes(const register_section& s, const row_costs& t, std::size_t to, const row_code& last,
                std::size_t repeats_of_last, unsigned bits, section_plan& plan) {
    plan.bits = bits;
    plan.unchanged = false;
    plan.code_count = 0;
    for (std::size_t k = 0; k < repeats_of_last; ++k) {
        plan.codes[plan.code_count++] = last;
    }
    for (std::size_t row = to; row > 0;) {
        row_code code = {t.step_kind[row], t.step_value[row], 0, t.step_count[row]};
        if (code.kind == code_kind::copy) {
            row -= code.count;
            code.distance = static_cast<std::uint8_t>(copy_distance(s, row, code.count));
        } else {
            --row;
        }
        plan.codes[plan.code_count++] = code;
    }
    std::reverse(plan.codes.begin(),
                 plan.codes.begin() + static_cast<std::ptrdiff_t>(plan.code_count));
}

// The cheapest coding of the section's rows, leaving any current value. Rows past the
// frames (in the last block) hold anything: repeats, or one copy when that is shorter.
void plan_any_end(const register_section& s, const row_costs& t, section_plan& plan) {
    const std::size_t free_rows = block_rows - s.needed;
    const unsigned free_cost =
        static_cast<unsigned>(std::min<std::size_t>(free_rows, copy_bit_cost));
    const unsigned through_free_rows = plus(t.cost[s.needed], free_cost);
    if (through_free_rows <= t.open_copy_total) {
        if (free_rows > copy_bit_cost) {
            plan_codes(s, t, s.needed, copy_rows_back(1, free_rows), 1, 1 + through_free_rows,
                       plan);
        } else {
            plan_codes(s, t, s.needed, repeat_row(), free_rows, 1 + through_free_rows, plan);
        }
        return;
    }
    const std::size_t from = t.open_copy_from;
    plan_codes(s, t, from, copy_rows_back(copy_distance(s, from, open_match), block_rows - from), 1,
               1 + t.open_copy_total, plan);
}

// The cheapest coding of a whole block's rows that leaves next, the next block's first
// frame, as the current value. When the block's last frame is next, any coding does.
// Otherwise the last code must be a copy that runs past row 127: a copy at distance d
// from row i repeats rows i - d to 127 with a period of d, so running u rows past row
// 127 (0 <= u <= i) it ends on the value of row 127 - d + u for 1 <= u < d. The first
// such row that holds next gives the fewest extra rows u, and the copy may start at any
// row i >= u from which rows i to 127 match at distance d.
void plan_next_first_end(const register_section& s, const row_costs& t, std::uint8_t next,
                         const section_plan& any_end, section_plan& plan) {
    if (s.frames[s.base + block_rows - 1] == next) {
        plan = any_end;
        return;
    }
    plan.bits = unreached;
    // first_next[r]: the first row from r on that holds next; block_rows when none does.
    std::array<std::size_t, block_rows + 1> first_next{};
    first_next[block_rows] = block_rows;
    for (std::size_t r = block_rows; r-- > 0;) {
        first_next[r] = s.frames[s.base + r] == next ? r : first_next[r + 1];
    }
    unsigned best = unreached;
    std::size_t best_from = 0;
    std::size_t best_distance = 0;
    std::size_t best_past = 0;
    for (std::size_t d = 2; d <= copy_reach; ++d) {
        const std::size_t row = first_next[block_rows - d];
        if (row >= block_rows - 1) {
            continue; // next is not among rows 128 - d to 126
        }
        const std::size_t past = row + d - (block_rows - 1); // u above
        std::size_t first_open = block_rows;
        while (first_open > 0 && s.match[first_open - 1][d - 1] == open_match) {
            --first_open;
        }
        // The earliest row from which such a copy may start has the fewest bits before it.
        const std::size_t from = std::max(first_open, past);
        if (from < block_rows && plus(t.cost[from], copy_bit_cost) < best) {
            best = t.cost[from] + copy_bit_cost;
            best_from = from;
            best_distance = d;
            best_past = past;
        }
    }
    if (best != unreached) {
        plan_codes(s, t, best_from,
                   copy_rows_back(best_distance, block_rows - best_from + best_past), 1, 1 + best,
                   plan);
    }
}

// The two plans that the next block may want of a section, for one starting value.
struct section_plans {
    section_plan any_end;        // the fewest bits, whatever value the section leaves
    section_plan next_first_end; // the fewest that leave the next block's first frame
};

// Plans section s, which starts with the current value equal to its first frame or not.
// next is the next block's first frame, or negative for the last block.
void plan_section(const register_section& s, bool starts_at_first_frame, int next, row_costs& t,
                  section_plans& plans) {
    const bool last_block = next < 0;
    const std::uint8_t first = s.frames[s.base];
    const auto rows = s.frames.subspan(s.base, s.needed);
    if (starts_at_first_frame &&
        std::all_of(rows.begin(), rows.end(), [&](std::uint8_t v) { return v == first; })) {
        // An unchanged block, 1 bit, is the fewest; it leaves the first frame.
        plans.any_end.bits = 1;
        plans.any_end.unchanged = true;
        plans.any_end.code_count = 0;
        if (!last_block && first == next) {
            plans.next_first_end = plans.any_end;
            return;
        }
        plans.next_first_end.bits = unreached;
        if (last_block) {
            return;
        }
        fill_row_costs(s, starts_at_first_frame, true, t);
        plan_next_first_end(s, t, static_cast<std::uint8_t>(next), plans.any_end,
                            plans.next_first_end);
        return;
    }
    const bool runs_on =
        !last_block && s.frames[s.base + block_rows - 1] != static_cast<std::uint8_t>(next);
    fill_row_costs(s, starts_at_first_frame, runs_on, t);
    plan_any_end(s, t, plans.any_end);
    plans.next_first_end.bits = unreached;
    if (!last_block) {
        plan_next_first_end(s, t, static_cast<std::uint8_t>(next), plans.any_end,
                            plans.next_first_end);
    }
}

// Chooses one register's sections across all its blocks in the fewest bits in all. Only
// one fact about what came before matters to a section: whether the current value that it
// starts with is its block's first frame (then row 0 may be a repeat, or the whole block
// unchanged). So two totals are carried from block to block: the fewest bits so far, and
// the fewest that leave the next block's first frame as the current value.
// way: the working memory of a register's blocks.
struct way {
    section_plan plan;
    bool from_first_frame = false;
};

// Chooses one register's sections into chosen[0] to chosen[blocks - 1]; ways holds a pair
// for each block.
void plan_register(register_section& s, std::size_t frame_count, row_costs& t,
                   std::array<way, 2>* ways, section_plan* chosen) {
    const std::size_t blocks = (frame_count + block_rows - 1) / block_rows;
    constexpr std::size_t any_end = 0;
    constexpr std::size_t next_first_end = 1;
    // ways[b][e]: block b's plan on the cheapest way to end e, and whether that way
    // starts the block with its first frame as the current value.
    // The fewest bits before the block, for each end of the block before; every current
    // value starts at 0.
    unsigned so_far_any = 0;
    unsigned so_far_first = s.frames[0] == 0 ? 0 : unreached;
    std::array<section_plans, 2> plans; // [whether the section starts at its first frame]
    for (std::size_t b = 0; b < blocks; ++b) {
        s.base = b * block_rows;
        s.needed = std::min(block_rows, frame_count - s.base);
        const int next = s.base + block_rows < frame_count ? s.frames[s.base + block_rows] : -1;
        find_matches(s);
        // Starting at the first frame never costs more, and saves at most what it takes
        // to code the block without: a literal and a copy in place of an unchanged block.
        // So each start is planned only when it may be the cheaper way.
        const unsigned most_saved = 1 + literal_bit_cost(s.width) + copy_bit_cost;
        const std::array<unsigned, 2> start_bits = {
            so_far_any < so_far_first ? so_far_any : unreached,
            plus(so_far_any, most_saved) > so_far_first ? so_far_first : unreached};
        for (const std::size_t start : {std::size_t{0}, std::size_t{1}}) {
            if (start_bits[start] != unreached) {
                plan_section(s, start == 1, next, t, plans[start]);
            }
        }
        std::array<unsigned, 2> totals = {unreached, unreached};
        for (const std::size_t e : {any_end, next_first_end}) {
            for (const std::size_t start : {std::size_t{1}, std::size_t{0}}) {
                if (start_bits[start] == unreached) {
                    continue;
                }
                const section_plan& plan =
                    e == any_end ? plans[start].any_end : plans[start].next_first_end;
                const unsigned total = plus(start_bits[start], plan.bits);
                if (total < totals[e]) {
                    totals[e] = total;
                    ways[b][e].plan = plan;
                    ways[b][e].from_first_frame = start == 1;
                }
            }
        }
        so_far_any = totals[any_end];
        so_far_first = totals[next_first_end];
    }
    // Walk back from the last block, which may leave any value.
    std::size_t e = any_end;
    for (std::size_t b = blocks; b-- > 0;) {
        chosen[b] = ways[b][e].plan;
        e = ways[b][e].from_first_frame ? next_first_end : any_end;
    }
}

// Writes one section.
void write_codes(const section_plan& plan, unsigned width, bit_writer& writer) {
    if (plan.unchanged) {
        put_bits(writer, unchanged_block_bit, 1);
        return;
    }
    put_bits(writer, row_codes_bit, 1);
    for (std::size_t k = 0; k < plan.code_count; ++k) {
        put_code(writer, plan.codes[k], width);
    }
}

// Whether every plane holds frame_count values that fit their registers' widths.
packing_status check_planes(const const_register_planes& planes, std::uint16_t frame_count) {
    if (planes.room < frame_count) {
        return packing_status::plane_too_short;
    }
    for (std::size_t r = 0; r < register_count; ++r) {
        const std::span<const std::uint8_t> frames(planes.rows[r], frame_count);
        if (std::any_of(frames.begin(), frames.end(),
                        [&](std::uint8_t v) { return v >> register_widths[r] != 0; })) {
            return packing_status::value_too_wide;
        }
    }
    return packing_status::ok;
}

} // namespace

std::size_t packed_dump_encode_bound(std::uint16_t frame_count) {
    const std::size_t blocks = (std::size_t{frame_count} + block_rows - 1) / block_rows;
    std::size_t block_bits = 0;
    for (const unsigned width : register_widths) {
        block_bits += 1 + block_rows * literal_bit_cost(width);
    }
    return header_bytes + (blocks * block_bits + 7) / 8;
}

packing_status write_packed_dump(const const_register_planes& planes, std::uint16_t frame_count,
                                 std::span<std::uint8_t> out, std::size_t& written) {
    written = 0;
    if (const packing_status checked = check_planes(planes, frame_count);
        checked != packing_status::ok) {
        return checked;
    }
    const std::size_t blocks = (std::size_t{frame_count} + block_rows - 1) / block_rows;
    heap_array<register_section> section(1);
    heap_array<row_costs> costs(1);
    heap_array<std::array<way, 2>> ways(blocks);
    heap_array<section_plan> chosen(register_count * blocks); // register r's from r * blocks
    if (!section.had() || !costs.had() || !ways.had() || !chosen.had()) {
        return packing_status::out_of_memory;
    }
    std::size_t bits = 8 * header_bytes;
    for (std::size_t r = 0; r < register_count && frame_count > 0; ++r) {
        register_section& s = section[0];
        s.frames = {planes.rows[r], frame_count};
        s.width = register_widths[r];
        plan_register(s, frame_count, costs[0], ways.items, chosen.items + r * blocks);
        for (std::size_t b = 0; b < blocks; ++b) {
            bits += chosen[r * blocks + b].bits;
        }
    }
    if ((bits + 7) / 8 > out.size()) {
        return packing_status::buffer_too_small;
    }
    bit_writer writer{out};
    put_frame_count(writer, frame_count);
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t r = 0; r < register_count; ++r) {
            write_codes(chosen[r * blocks + b], register_widths[r], writer);
        }
    }
    written = flush_bits(writer);
    assert(written == (bits + 7) / 8);
    return packing_status::ok;
}

} // namespace regthaw_core
